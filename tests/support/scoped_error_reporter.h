#pragma once

#include "core/wire_json.h"
#include "platform/json_lines_file.h"
#include "platform/local_error_reporter.h"

#include <vector>

// A local error-reporting client installed for the process while it lives;
// its events are the lines it wrote (the support directory's logs).
class ScopedErrorReporter {
public:
    ScopedErrorReporter() { ErrorReporter::setInstance(&m_reporter); }
    ~ScopedErrorReporter() { ErrorReporter::setInstance(nullptr); }
    ScopedErrorReporter(const ScopedErrorReporter&) = delete;
    ScopedErrorReporter& operator=(const ScopedErrorReporter&) = delete;

    LocalErrorReporter& operator*() { return m_reporter; }
    LocalErrorReporter* operator->() { return &m_reporter; }

    // The "event" lines written so far, oldest first.
    static std::vector<WireJson> events() {
        std::vector<WireJson> found;
        for (const WireJson& line : JsonLinesFile::read(LocalErrorReporter::filePath()))
            if (line.value("kind", "") == "event") found.push_back(line);
        return found;
    }

private:
    LocalErrorReporter m_reporter;
};
