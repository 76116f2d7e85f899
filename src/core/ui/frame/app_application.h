#pragma once

#include <QApplication>

// The application object of the client. An exception that escapes an event
// handler is caught here, before it can unwind through the toolkit, and
// handed to the toolkit-error hook; the event counts as not handled.
class AppApplication : public QApplication {
    Q_OBJECT

public:
    AppApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
