#pragma once

#include "core/ui/kit/tappable_widget.h"

class PlainTextView;

// Hands an upgrade link (a download page, the official web page, a store
// page) to the browser. Only an absolute http or https address with a host
// is opened; any other is refused with a warning line and nothing else.
// Answers whether it was handed on.
bool openUpgradeLink(const QString& url);

// A full-width box 48 high with its label centred; a tap opens the url in
// the browser (openUpgradeLink).
class ExternalLinkButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    ExternalLinkButton(const QString& labelKey, QString url, QWidget* parent = nullptr);

    const QString& url() const { return m_url; }
    QString label() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PlainTextView* m_label;
    QString m_url;
};
