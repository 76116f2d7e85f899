#pragma once

#include "core/ui/kit/app_icons.h"

#include <QWidget>

#include <optional>

class PlainTextView;
class PrimaryButton;

// The empty state of a list: an icon in a muted circle, a title, an
// optional message and an optional action button, centred.
class IllustratedEmptyState : public QWidget {
    Q_OBJECT

public:
    IllustratedEmptyState(AppIcon icon, const QString& title, std::optional<QString> message = std::nullopt,
                          PrimaryButton* action = nullptr, QWidget* parent = nullptr);

    PlainTextView* titleView() const { return m_title; }
    PlainTextView* messageView() const { return m_message; }
    PrimaryButton* action() const { return m_action; }

    QSize sizeHint() const override;
    // Never shorter than its content at its preferred width, so a crowded
    // layout cannot cut the action button.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight(int width) const;

    AppIcon m_icon;
    PlainTextView* m_title;
    PlainTextView* m_message = nullptr;
    PrimaryButton* m_action;
};
