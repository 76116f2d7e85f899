#pragma once

#include <QPointer>
#include <QWidget>

class PlainTextView;

// Puts the offline banner above the app's content while the network
// monitor says the machine is offline. Without a registered monitor it
// shows the content alone, untouched. While the banner shows it takes the
// top safe area itself, so the content sees a top safe area of 0. The strip
// is the banner's own: opaque, with the content laid out below it again
// whenever its height can change (the network state, the language, the
// text scale).
class OfflineBannerHost : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool offline READ isOffline NOTIFY offlineChanged)
    Q_PROPERTY(int childSafeAreaTop READ childSafeAreaTop NOTIFY offlineChanged)

public:
    explicit OfflineBannerHost(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    bool hasMonitor() const { return static_cast<bool>(m_monitor); }
    bool isOffline() const { return m_offline; }
    // The banner strip's height now (0 while online or without a monitor).
    int bannerHeight() const;
    // The top safe area the content should keep clear.
    int childSafeAreaTop() const;

    QSize sizeHint() const override;

signals:
    void offlineChanged(bool offline);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Q_INVOKABLE void readMonitor();
    int safeAreaTop() const;
    void layoutChildren();

    QWidget* m_child;
    QPointer<QObject> m_monitor;
    bool m_offline = false;
};
