#pragma once

#include <QColor>
#include <QWidget>

// A small pill with fully rounded ends: a text in its colour on its
// background (12 px, weight 600).
class LatencyBadgePill : public QWidget {
    Q_OBJECT

public:
    LatencyBadgePill(QColor background, QColor textColor, QString text, QWidget* parent = nullptr);

    void set(QColor background, QColor textColor, QString text);
    const QString& text() const { return m_text; }
    const QColor& background() const { return m_background; }
    const QColor& textColor() const { return m_textColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
    QColor m_textColor;
    QString m_text;
};
