/*
 * Checks that a change of network interfaces is reported once and that a mere notification is not.
 * A scripted reader stands in for the system's list: a test changes the list, calls recheck() as a
 * notification would, and looks at what was emitted. QtConnectivity is then checked on top of the
 * same watcher, and one test reads the real interfaces.
 */
#include "platform/interface_set_watcher.h"
#include "platform/qt_connectivity.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {
// The interface list a test moves by hand.
struct ScriptedInterfaces {
    // The reader holds a pointer to this struct and reads the set anew at each call, so the struct
    // must outlive the watcher.
    InterfaceSetWatcher::Reader reader() {
        return [this] { return set; };
    }
    InterfaceSet set{QStringLiteral("eth0 up 192.168.1.5,2001:db8::5,fe80::5%eth0")};
};
}  // namespace

TEST(InterfaceSetWatcherTest, OnlyAChangeOfTheInterfacesOrTheirAddressesIsPassedOn) {
    ScriptedInterfaces interfaces;
    InterfaceSetWatcher watcher(interfaces.reader());
    int changes = 0;
    QObject listening;
    QObject::connect(&watcher, &InterfaceSetWatcher::changed, &listening, [&changes] { ++changes; });

    struct Step {
        const char* name;
        InterfaceSet set;
        // The running total after the step, not the step's own count: 0, 1, 1, 2, 3.
        int changes;
    };
    const Step steps[] = {
        {"a notification that changes nothing", {"eth0 up 192.168.1.5,2001:db8::5,fe80::5%eth0"}, 0},
        {"the IPv6 address gone, still online", {"eth0 up 192.168.1.5,fe80::5%eth0"}, 1},
        {"the same again", {"eth0 up 192.168.1.5,fe80::5%eth0"}, 1},
        {"the link down", {"eth0 down 192.168.1.5,fe80::5%eth0"}, 2},
        {"another interface", {"eth0 down 192.168.1.5,fe80::5%eth0", "wlan0 up 10.0.0.7"}, 3},
    };
    for (const Step& step : steps) {
        interfaces.set = step.set;
        watcher.recheck();
        EXPECT_EQ(changes, step.changes) << step.name;
        EXPECT_EQ(watcher.current(), step.set) << step.name;
    }
}

TEST(InterfaceSetWatcherTest, ReadsTheSystemsInterfacesAndListensToTheKernel) {
    InterfaceSetWatcher watcher;
    EXPECT_TRUE(watcher.isListening()) << "the rtnetlink notifications";
    EXPECT_EQ(watcher.current(), InterfaceSetWatcher::systemInterfaces());
    // The space after the name keeps other interfaces whose names merely begin with the same
    // letters from matching.
    for (const QString& line : watcher.current()) EXPECT_FALSE(line.startsWith(QStringLiteral("lo "))) << "loopback";
}

TEST(QtConnectivityTest, AChangedInterfaceSetIsReportedWithTheCurrentState) {
    ScriptedInterfaces interfaces;
    QtConnectivity connectivity(interfaces.reader());
    QList<ConnectivityReport> reports;
    QObject::connect(&connectivity, &Connectivity::changed,
                     [&reports](const ConnectivityReport& report) { reports << report; });

    // The set is still the one read at construction, so there is nothing to report.
    connectivity.interfaces().recheck();
    EXPECT_TRUE(reports.isEmpty());
    interfaces.set = {QStringLiteral("eth0 up 192.168.1.5,fe80::5%eth0")};
    connectivity.interfaces().recheck();
    EXPECT_EQ(reports, QList<ConnectivityReport>{connectivity.report()});
}
