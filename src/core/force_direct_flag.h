#pragma once

#include <QObject>

// The signed-in user's partner force-direct setting, one flag for the whole
// process. It starts from the stored "partner.force_direct", follows every
// new user record and goes back to false when the session is cleared; the
// plan catalogue reloads whenever it changes.
class ForceDirectFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)

public:
    static ForceDirectFlag& instance();

    bool value() const { return m_value; }
    // Emits valueChanged only when the value really changes.
    void set(bool value);

signals:
    void valueChanged(bool value);

private:
    bool m_value = false;
};

// The process's flag.
inline ForceDirectFlag& forceDirectFlag() {
    return ForceDirectFlag::instance();
}
