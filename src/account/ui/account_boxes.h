#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

#include <QWidget>

#include <functional>
#include <utility>

class SettingsPageScaffold;

// Lays `page` out as an account page: the title bar of `titleKey` over a
// scroll area holding `column`, centred at most `maxWidth` wide.
SettingsPageScaffold* frameAccountPage(QWidget* page, QWidget* column, int maxWidth, const QString& titleKey);

// A text view over a translation key, in `style` and the colour of `role`.
PlainTextView* accountKeyText(const QString& key, const TextStyle& style, PlainTextView::ColorRole role,
                              QWidget* parent);

// A rounded box (radius 12 unless given) that fills and borders itself
// with the colours its function picks from the palette.
class FilledBox : public QWidget {
    Q_OBJECT

public:
    using Colors = std::function<std::pair<QColor, QColor>(const AppPalette&)>;
    FilledBox(Colors colors, QWidget* parent, qreal radius = 12);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Colors m_colors;
    qreal m_radius;
};

// A tinted box with an icon and a text (or a title over a text): the hints
// and warnings of the account pages. The tint is the brand colour, or the
// error colour for a warning.
class AccountNoticeBox : public FilledBox {
    Q_OBJECT

public:
    enum class Tone { hint, warning };

    AccountNoticeBox(Tone tone, AppIcon icon, std::optional<QString> titleKey, QString bodyKey,
                     QWidget* parent = nullptr);

    PlainTextView* bodyView() const { return m_body; }

private:
    PlainTextView* m_body;
};
