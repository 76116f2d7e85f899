#pragma once

#include <QObject>

// Whether one shown toast is visible. AppToast owns the flag; the toast's
// card follows it (slides in when set, fades out when cleared).
class AppToastVisibility : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    using QObject::QObject;

    bool shown() const { return m_shown; }
    void setShown(bool shown) {
        if (m_shown == shown) return;
        m_shown = shown;
        emit shownChanged(shown);
    }

signals:
    void shownChanged(bool shown);

private:
    bool m_shown = false;
};
