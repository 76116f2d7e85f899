#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/text_style.h"

#include <QColor>
#include <QWidget>

#include <functional>

class AppPalette;
class QHBoxLayout;

// The text styles and colour roles the invite page's parts share.
namespace InviteText {
inline const TextStyle kTitle{16, 700, 1.3, {}};
inline const TextStyle kBody{13, 400, 1.4, {}};
inline const TextStyle kSmall{12, 400, 1.3, {}};
inline const TextStyle kChip{12, 600, 1.2, {}};
QColor primary(const AppPalette& palette);
QColor secondary(const AppPalette& palette);
QColor brand(const AppPalette& palette);
// A text view in `style` and `role`, cut at `maxLines` when above 0.
PlainTextView* make(const QString& value, const TextStyle& style, PlainTextView::ColorRole role, int maxLines = 0);
// The translation of `key`.
QString of(const char* key);
// A card's heading row: the rocket and the translated title.
QHBoxLayout* rocketHeading(const char* titleKey);
}  // namespace InviteText

// The glyphs of the invite page beyond the lists' (Material Icons codepoints).
struct InvitePageIcons {
    static constexpr AppIcon rocket{0xeb9b};
    static constexpr AppIcon download{0xf090};
    static constexpr AppIcon bolt{0xea0b};
    static constexpr AppIcon swap{0xe8d4};
    static constexpr AppIcon bank{0xe84f};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon add{0xe145};
    static constexpr AppIcon receipt{0xef6e};
};

// One icon glyph of a fixed size in a colour of the palette. Decoration only.
class InviteGlyph : public QWidget {
public:
    using ColorRole = std::function<QColor(const AppPalette&)>;

    InviteGlyph(AppIcon icon, int size, ColorRole color, QWidget* parent = nullptr);

    AppIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    int m_size;
    ColorRole m_color;
};

// A rounded panel in the surface colour (or the brand tint while tinted),
// optionally outlined in the brand colour; tappable when given an action.
class InvitePanel : public TappableWidget {
    Q_OBJECT

public:
    explicit InvitePanel(qreal radius = 16, QWidget* parent = nullptr);

    void setTinted(bool tinted);
    bool isTinted() const { return m_tinted; }
    void setOutlined(bool outlined);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    bool m_tinted = false;
    bool m_outlined = false;
};

// A thin line in a faint text colour, horizontal or vertical.
class InviteDivider : public QWidget {
public:
    explicit InviteDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A platform's brand mark ("android", "apple", "windows", "linux") from the
// bundled SVGs, tinted with the primary text colour.
class InviteBrandMark : public QWidget {
public:
    InviteBrandMark(const QString& mark, int size, QWidget* parent = nullptr);

    QString mark() const { return m_mark; }
    // Whether the mark's SVG was found and read.
    bool isLoaded() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_mark;
    int m_size;
};
