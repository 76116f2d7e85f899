#pragma once

#include "core/app_toast.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

class ModalLayer;

// Insets of the window that overlays keep clear of: an on-screen keyboard
// and the safe area. All zero on a desktop window.
struct ViewInsets {
    qreal keyboardBottom = 0;
    qreal safeTop = 0;
    qreal safeBottom = 0;

    bool operator==(const ViewInsets& other) const = default;
};

// The one overlay of a root window, lying over all of its content: modal
// layers (dialogs, sheets, popups), the snack bar, the toast and tooltips,
// in that order from bottom to top. While no modal layer is open it lets
// every pointer event through to the window below.
class OverlayHost : public QWidget, public AppToastOverlay {
    Q_OBJECT

public:
    ~OverlayHost() override;

    // Makes the overlay of `window` (a top-level widget), or answers the one it has.
    static OverlayHost* install(QWidget* window);
    // The overlay of the widget's window, or nullptr.
    static OverlayHost* of(const QWidget* widget);
    // The app's root overlay: the most recently installed one still alive.
    static OverlayHost* current();

    const ViewInsets& insets() const { return m_insets; }
    void setInsets(const ViewInsets& insets);

    QList<ModalLayer*> modalLayers() const;
    ModalLayer* topModal() const;

    QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility* visibility) override;
    void removeToast(QObject* entry) override;
    QWidget* toastCard() const { return m_toast; }

    // Shows `bar` at the bottom for `duration`, replacing a shown one.
    void showSnackBar(QWidget* bar, std::chrono::milliseconds duration);
    // Closes the shown snack bar; false when none is shown.
    bool closeSnackBar();
    QWidget* snackBar() const { return m_snackBar; }

    // An entry that ignores the pointer and stays on top (tooltips).
    void addFloating(QWidget* entry);
    // A full-size entry under the modal layers that takes the pointer while
    // it is shown and not transparent for mouse events (the intro tour).
    // It calls refreshPointerPassThrough() when it changes either.
    void addCovering(QWidget* entry);
    void refreshPointerPassThrough() { updatePointerPassThrough(); }

    // Called by a modal layer as it opens and closes.
    void attachModal(ModalLayer* layer);
    void detachModal(ModalLayer* layer);

signals:
    void insetsChanged();
    void modalsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit OverlayHost(QWidget* window);
    void restack();
    void placeEntries();
    void updatePointerPassThrough();

    ViewInsets m_insets;
    QList<QPointer<ModalLayer>> m_modals;
    QPointer<QWidget> m_toast;
    QPointer<QWidget> m_snackBar;
    quint64 m_snackBarSerial = 0;
    QList<QPointer<QWidget>> m_floating;
    QList<QPointer<QWidget>> m_covering;
};
