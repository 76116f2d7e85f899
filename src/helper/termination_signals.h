#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT as the helper's request to stop: the first one is
// handed to the event loop as `terminationRequested`, so the helper can put
// the system proxy back before it exits; a second one ends the process at
// once, whatever is still running.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers; one instance per process.
    bool install();

signals:
    void terminationRequested();

private:
    void onSignalled();

    QSocketNotifier* m_notifier = nullptr;
};
