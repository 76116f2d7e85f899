/*
 * Keeps one process-wide error client, a local one built on first use unless another is installed,
 * and builds the exception that pairs a caught error with its integration's name.
 */
#include "platform/error_reporter.h"

#include "core/async.h"
#include "platform/local_error_reporter.h"

namespace {
ErrorReporter* g_reporter = nullptr;
}  // namespace

MechanismError::MechanismError(std::exception_ptr wrapped, QString mechanism)
    : std::runtime_error(exceptionText(wrapped).toStdString()),
      m_wrapped(std::move(wrapped)),
      m_mechanism(std::move(mechanism)) {}

ErrorReporter::~ErrorReporter() = default;

ErrorReporter& ErrorReporter::instance() {
    if (g_reporter) return *g_reporter;
    static LocalErrorReporter local;
    return local;
}

void ErrorReporter::setInstance(ErrorReporter* reporter) {
    // The pointer is borrowed, so the caller keeps the client alive until it installs another or
    // nullptr.
    g_reporter = reporter;
}
