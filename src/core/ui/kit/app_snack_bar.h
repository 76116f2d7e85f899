#pragma once

#include "core/ui/kit/overlay_card.h"

#include <chrono>
#include <optional>

// A floating bar at the bottom of the window with a title and a message,
// shown for a few seconds; closeDialog closes it before any dialog.
class AppSnackBar : public OverlayCard {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{3000};

    AppSnackBar(const QString& title, const QString& message, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& message() const { return m_message; }

    int cardHeightForWidth(int width) const override;
    QMargins shadowMargins() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_message;
};

// Shows a snack bar in the app's root overlay for kDuration; nothing without a window.
void showSnackBar(const QString& title, const QString& message);
