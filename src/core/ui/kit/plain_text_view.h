#pragma once

#include "core/ui/kit/plain_text_layout.h"

#include <QWidget>

#include <functional>
#include <optional>

// A text element: paints its text as plain text (a service's text is never
// read as markup), wraps to its width, and with a line limit ends in an
// ellipsis. Given a translation key it looks the key up again whenever the
// app's language changes. The colour may follow the palette through a role.
class PlainTextView : public QWidget {
    Q_OBJECT

public:
    // Picks the text colour from the window's palette at paint time.
    using ColorRole = std::function<QColor(const struct AppPalette&)>;

    explicit PlainTextView(QWidget* parent = nullptr);
    PlainTextView(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // Shows the translation of `key`, kept current across language changes.
    void setTranslationKey(const QString& key);
    void setStyle(const TextStyle& style);
    const TextStyle& textStyle() const { return m_style; }
    void setColorRole(ColorRole role);
    void setAlignment(Qt::Alignment alignment);
    void setMaxLines(int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PlainTextLayout makeLayout() const;
    void relayout();

    QString m_text;
    std::optional<QString> m_key;
    TextStyle m_style;
    ColorRole m_colorRole;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maxLines = 0;
};
