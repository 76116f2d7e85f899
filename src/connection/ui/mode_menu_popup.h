#pragma once

#include "connection/ui/mode_menu_row.h"
#include "core/ui/paint/transition_effect.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <memory>

class AppAnimation;
class ModalCompletion;
class OverlayHost;

// The menu of a mode chip: a raised card 280 wide with the menu's title
// as a small header over one ModeMenuRow per item. Tapping a row closes it
// with that row's value. It enters with its route: scaled from 0.96 to 1
// about its top centre and faded in, on the ease-out cubic curve.
class ModeMenuPopup : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 280;
    static constexpr int kEdgeMargin = 12;
    // The lowest top is the screen height less this.
    static constexpr int kBottomReserve = 260;
    static constexpr qreal kRadius = 16;
    static constexpr std::chrono::milliseconds kTransition{180};
    // Black at 18 %.
    static constexpr int kBarrierAlpha = 46;
    static constexpr char kBarrierLabel[] = "dismiss";

    ModeMenuPopup(QString title, QList<ModeMenuItem> items, QVariant current, QWidget* parent = nullptr);

    // Where the popup goes on a screen of `screen` size: left = centre x − 140
    // clamped to 12 … width − 292; top clamped to (safe top + 12) … height − 260.
    static QPoint placement(QSize screen, qreal safeTop, qreal top, qreal centreX);

    // Shows the popup in `host` as a modal route (180 ms, a dismissing
    // barrier of black at 18 %); nullptr without a host.
    static std::shared_ptr<ModalCompletion> open(OverlayHost* host, qreal top, qreal centreX, QString title,
                                                 QList<ModeMenuItem> items, QVariant current);

    void setAnimation(AppAnimation* animation);
    QString title() const { return m_title; }
    QList<ModeMenuRow*> rows() const { return m_rows; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int headerHeight() const;

    QString m_title;
    QList<ModeMenuRow*> m_rows;
    PopupEntrance* m_entrance = new PopupEntrance(this, QPointF(0.5, 0));
};
