/*
 * Counts the watched elements now visible, with one event filter per watch call adding and
 * removing its own share, so isShown holds while at least one share is counted.
 */
#include "core/secret_on_screen.h"

#include <QEvent>
#include <QObject>

namespace {

int g_visibleSecrets = 0;

// Child of the element it follows, so it goes with it.
class SecretVisibilityFilter final : public QObject {
public:
    explicit SecretVisibilityFilter(QObject* element) : QObject(element) { element->installEventFilter(this); }
    // An element destroyed while shown gives its share back here, without relying on a Hide event.
    ~SecretVisibilityFilter() override { setVisible(false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) setVisible(true);
        if (event->type() == QEvent::Hide) setVisible(false);
        return QObject::eventFilter(watched, event);
    }

private:
    void setVisible(bool visible) {
        // Repeated Show events count once; otherwise two shows and one hide would leave the count
        // at 1.
        if (m_visible == visible) return;
        m_visible = visible;
        g_visibleSecrets += visible ? 1 : -1;
    }

    bool m_visible = false;
};

}  // namespace

bool SecretOnScreen::isShown() {
    return g_visibleSecrets > 0;
}

void SecretOnScreen::watch(QObject* element) {
    if (element) new SecretVisibilityFilter(element);
}
