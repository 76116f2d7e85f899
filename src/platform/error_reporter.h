#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

// An error as one of the error-reporting client's integrations caught it,
// with the integration's name ("QApplication.notify", "fireAndForget").
class MechanismError : public std::runtime_error {
public:
    MechanismError(std::exception_ptr wrapped, QString mechanism);
    const std::exception_ptr& wrapped() const { return m_wrapped; }
    const QString& mechanism() const { return m_mechanism; }

private:
    std::exception_ptr m_wrapped;
    QString m_mechanism;
};

// One error event on its way to the error-reporting service.
struct ErrorEvent {
    // The error, possibly wrapped in a MechanismError.
    std::exception_ptr error;
    QString message;
    QString stack;
    // The route that was current when the event was raised.
    QString route;
};

struct ErrorReportingOptions {
    QString dsn;
    QString environment;
    double tracesSampleRate = 1.0;
    bool captureFailedRequests = true;
    bool attachScreenshot = false;
    // Decides per event whether a screenshot goes with it (event, debounced).
    std::function<bool(const ErrorEvent&, bool)> beforeScreenshot;
    // Answers the event to send, or none to drop it.
    std::function<std::optional<ErrorEvent>(ErrorEvent)> beforeSend;
};

// The client of the maker's error-reporting service (outside the client):
// error events with breadcrumbs. Once started it also takes the errors the
// global hooks catch; its filter applies to all of them.
class ErrorReporter {
public:
    virtual ~ErrorReporter();

    // The installed client, else the local one (made on first use).
    static ErrorReporter& instance();
    // Installs a client for the process (tests); nullptr restores the local one.
    static void setInstance(ErrorReporter* reporter);

    virtual bool isEnabled() const = 0;
    // Takes the options, then runs `appRunner`; an exception of the runner
    // fails the start (the client stays enabled).
    virtual QCoro::Task<> start(ErrorReportingOptions options, std::function<void()> appRunner) = 0;
    // Raises an event for the error unless the client is disabled.
    virtual void captureError(const std::exception_ptr& error, const QString& mechanism, const QString& stack) = 0;
    // A tag on the client's scope: every later event carries it (a later
    // value for the key replaces the earlier one).
    virtual void setTag(const QString& key, const QString& value) = 0;
    virtual void addBreadcrumb(const QString& category, const QString& message) = 0;
    // The navigation observer: the route shown now.
    virtual void recordNavigation(const QString& route) = 0;
    // The HTTP integration around the API client's transport: one exchange,
    // with the answer's status or, when none came, the failure's kind.
    virtual void recordHttpRequest(const QString& method, const QString& url, std::optional<int> status,
                                   const QString& failure) = 0;
};
