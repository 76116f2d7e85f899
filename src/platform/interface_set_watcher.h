#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QSocketNotifier;

// The machine's network interfaces as one comparable value: a sorted line
// per interface other than loopback with its name, whether it is up and
// running, and its addresses.
using InterfaceSet = QStringList;

// Tells when the set of network interfaces or their addresses changes, also
// when the machine stays online (a move from a network with IPv6 to one
// without it changes only the addresses). On Linux it listens for the
// kernel's link and address notifications (rtnetlink) on the event loop; a
// notification that leaves the set as it was is not passed on.
class InterfaceSetWatcher : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<InterfaceSet()>;

    // Reads the set through `reader`, the system's interfaces when empty.
    explicit InterfaceSetWatcher(Reader reader = {}, QObject* parent = nullptr);
    ~InterfaceSetWatcher() override;

    // Reads the set again and emits `changed` when it differs from the last one.
    void recheck();
    // The kernel's notifications reach the watcher.
    bool isListening() const { return m_notifier != nullptr; }
    const InterfaceSet& current() const { return m_current; }

    static InterfaceSet systemInterfaces();

signals:
    void changed();

private:
    void listen();
    void drain();

    Reader m_reader;
    InterfaceSet m_current;
    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
};
