#pragma once

#include "core/core_enums.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/overlay_card.h"

#include <QPointer>

#include <optional>

class AppAnimation;
class AppToastVisibility;
struct AppPalette;

// The look of a toast by its type: accent, light-theme text colour, icon.
struct AppToastStyle {
    QColor accent;
    QColor lightTextColor;
    AppIcon icon;

    static AppToastStyle of(AppToastType type, const AppPalette& palette);
};

// The card a toast is shown in: the text's first line as the title, the
// rest (trimmed) as the detail, on a tinted surface. It follows its
// visibility flag: shown → opaque in place; hidden → transparent and a
// quarter of its height lower. It is created hidden and shows itself after
// its first frame. It never takes pointer input.
class AppToastCard : public OverlayCard {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16;

    AppToastCard(const QString& message, AppToastType type, AppToastVisibility* visibility, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const std::optional<QString>& detail() const { return m_detail; }
    AppToastType type() const { return m_type; }
    double opacity() const;
    // How far the card is moved down, in px.
    double offset() const;

    int cardHeightForWidth(int width) const override;
    QMargins shadowMargins() const override;

    // Splits a toast text at its first line break into title and detail.
    static std::pair<QString, std::optional<QString>> splitMessage(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool shown);

    QString m_title;
    std::optional<QString> m_detail;
    AppToastType m_type;
    QPointer<AppToastVisibility> m_visibility;
    AppAnimation* m_opacity;
    AppAnimation* m_shift;
};
