#pragma once

#include <QPointer>
#include <QWidget>

class WindowTitleStrip;

// The frame around every screen: a surface in `background` with the
// window's own title strip on top and the app's content (the offline banner
// host around the current route) taking the rest.
class AppWindowFrame : public QWidget {
    Q_OBJECT

public:
    explicit AppWindowFrame(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // Shows `child` in place of the current one, which is deleted later.
    void setChild(QWidget* child);
    WindowTitleStrip* titleStrip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowTitleStrip* m_strip;
    QPointer<QWidget> m_child;
};
