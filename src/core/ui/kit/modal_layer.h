#pragma once

#include "core/ui/kit/modal_completion.h"
#include "core/ui/paint/box_shadow.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class AppAnimation;
class OverlayHost;
class TransitionEffect;

// A modal panel in the root window's overlay: a barrier over everything
// below, and the panel placed as a dialog (centred), a bottom sheet or a
// popup under an anchor. Keyboard focus stays inside while it is open.
// Closing it completes its answer at once and removes it after its exit
// motion; a layer destroyed without closing answers none.
class ModalLayer : public QWidget {
    Q_OBJECT

public:
    enum class Kind { dialog, sheet, popup };

    struct Options {
        Kind kind = Kind::dialog;
        // Whether a tap on the barrier (or Escape) closes it with no value.
        bool barrierDismissible = true;
        QColor barrierColor = QColor(0, 0, 0, 138);
        // Dialogs: the widest the panel gets.
        qreal maxWidth = 360;
        // Dialogs: the room kept free between the panel and the window's
        // edges (40 beside it and 24 above and below unless given).
        std::optional<QMargins> dialogInsets;
        // Dialogs: the tallest the panel gets, as a fraction of the window's
        // height (read at every layout); none for no limit of its own.
        std::optional<qreal> maxHeightFraction;
        // The entrance's length instead of the kind's own.
        std::optional<std::chrono::milliseconds> enterDuration;
        // Dialogs: the scale the panel grows from, about its centre, while it
        // fades in (1: no growth).
        qreal enterScale = 1;
        // Popups: the anchor in host coordinates; the panel's top is its bottom.
        QRectF anchor;
        // Popups: the gap kept between the panel's right edge and the host's
        // (so a resized window keeps it); without one the panel's right edge
        // is the anchor's.
        std::optional<qreal> popupRightGap;
        // Shadows painted under the panel's rounded box.
        QList<BoxShadow> panelShadows;
        CornerRadii panelRadii;
        // Dialogs: the panel plays its own entrance, so the layer puts no
        // fade on it (only the barrier follows the layer's motion).
        bool panelAnimatesItself = false;
    };

    ModalLayer(OverlayHost* host, QWidget* panel, Options options);
    ~ModalLayer() override;

    Kind kind() const { return m_options.kind; }
    QWidget* panel() const { return m_panel; }
    bool isClosing() const { return m_closing; }
    bool isBarrierDismissible() const { return m_options.barrierDismissible; }
    std::shared_ptr<ModalCompletion> completion() const { return m_completion; }
    // The entrance motion, 0 → 1 (back to 0 while it leaves).
    AppAnimation* routeAnimation() const { return m_route; }

    // Completes the answer with `result` and starts leaving; later calls do nothing.
    void close(std::optional<QVariant> result = std::nullopt);
    // The layer that holds `widget`, or nullptr.
    static ModalLayer* enclosing(const QWidget* widget);
    // Closes the layer that holds `widget`; false when there is none.
    static bool closeEnclosing(const QWidget* widget, std::optional<QVariant> result = std::nullopt);

    // Lays the panel out again (after its content changed size).
    void relayout();

    // Where the keyboard focus was once the layer had opened (at the end of
    // the event loop's turn that made it, or at the first press or key inside
    // it before that); before that, or when that control has gone since (a
    // part rebuilt), where the focus is now; nullptr when outside the layer.
    QWidget* focusWhenOpened() const;

signals:
    void closing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusFirstControl();
    void noteOpened();
    QWidget* focusInside() const;
    void applyRoute(double value);
    QRect targetPanelGeometry() const;

    OverlayHost* m_host;
    QPointer<QWidget> m_panel;
    Options m_options;
    std::shared_ptr<ModalCompletion> m_completion;
    AppAnimation* m_route;
    AppAnimation* m_keyboard;
    TransitionEffect* m_transition = nullptr;
    QPointer<QWidget> m_previousFocus;
    QPointer<QWidget> m_openedFocus;
    bool m_opened = false;
    bool m_closing = false;
    bool m_barrierPressed = false;
};
