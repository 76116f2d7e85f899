#pragma once

#include "core/ui/kit/plain_text_layout.h"

#include <QWidget>

// The consent sentence: "<prefix>1", the terms link, "<prefix>2", the
// privacy link, "<prefix>3", as one paragraph. A tap on a link opens its
// page through openBrandLink; the links show the pointing hand.
class LegalAgreementText : public QWidget {
    Q_OBJECT

public:
    LegalAgreementText(QString keyPrefix, TextStyle normalStyle, TextStyle linkStyle,
                       Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

    // The paragraph's runs, in order.
    QList<TextSpan> spans() const;
    // Taps the terms (0) or privacy (1) link, as a click on it would.
    void tapLink(int link);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PlainTextLayout makeLayout() const;
    // The link under `point`: 0, 1, or -1.
    int linkAt(const QPointF& point) const;

    QString m_prefix;
    TextStyle m_normal;
    TextStyle m_link;
    Qt::Alignment m_alignment;
    int m_pressedLink = -1;
};
