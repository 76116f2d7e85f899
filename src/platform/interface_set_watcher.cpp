/*
 * Detects changes of the network interfaces by comparing snapshots. A kernel message on a netlink
 * socket wakes the event loop, the waiting messages are thrown away, and the set is read again;
 * changed() follows if it differs from the stored one. The content of the messages is never
 * interpreted.
 */
#include "platform/interface_set_watcher.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <utility>

#ifdef Q_OS_LINUX
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {
// Reads per notification before the event loop gets its turn again; the
// notifier fires once more while messages are left.
constexpr int kMaxReadsPerWake = 64;
}  // namespace

InterfaceSetWatcher::InterfaceSetWatcher(Reader reader, QObject* parent)
    : QObject(parent), m_reader(reader ? std::move(reader) : Reader(&InterfaceSetWatcher::systemInterfaces)) {
    // The first snapshot is the baseline, so the state at the start is not reported as a change.
    m_current = m_reader();
    listen();
}

InterfaceSetWatcher::~InterfaceSetWatcher() {
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
#ifdef Q_OS_LINUX
    if (m_socket >= 0) ::close(m_socket);
#endif
}

InterfaceSet InterfaceSetWatcher::systemInterfaces() {
    InterfaceSet set;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = nic.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        QStringList addresses;
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) addresses << entry.ip().toString();
        // Sorted here and again per interface below, so that a mere change of order does not look
        // like a change of the set.
        addresses.sort();
        const bool up = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
        set << nic.name() + (up ? QStringLiteral(" up ") : QStringLiteral(" down ")) + addresses.join(u',');
    }
    set.sort();
    return set;
}

void InterfaceSetWatcher::recheck() {
    InterfaceSet now = m_reader();
    if (now == m_current) return;
    // Stored before the signal, so a slot that calls current() sees the new set.
    m_current = std::move(now);
    emit changed();
}

void InterfaceSetWatcher::listen() {
#ifdef Q_OS_LINUX
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    // Without a socket, isListening() stays false and recheck() can still be called by hand.
    if (fd < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    m_socket = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Draining comes first: a change that arrives during the read leaves a new message and
        // wakes the watcher again.
        drain();
        recheck();
    });
#endif
}

void InterfaceSetWatcher::drain() {
#ifdef Q_OS_LINUX
    // Only the fact that something changed matters; the set is read afresh.
    char buffer[8192];
    // With 100 messages waiting, 64 are read in this wake and 36 in the next.
    for (int i = 0; i < kMaxReadsPerWake; ++i) {
        const ssize_t read = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (read > 0) continue;
        // ENOBUFS: notifications were lost, which the fresh read covers.
        if (read < 0 && errno == ENOBUFS) continue;
        // The socket does not block, so an empty queue ends up here with EAGAIN.
        break;
    }
#endif
}

#include "moc_interface_set_watcher.cpp"
