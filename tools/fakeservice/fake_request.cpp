/*
 * Looks up headers by a linear, case-insensitive search and parses the body on demand.
 */
#include "fake_request.h"

QByteArray FakeRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool FakeRequest::hasHeader(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

FakeJson FakeRequest::json() const {
    FakeJson parsed = FakeJson::parse(body.begin(), body.end(), nullptr, false);
    // Parsing runs without exceptions and marks bad input as discarded, which is turned into a
    // plain null here.
    return parsed.is_discarded() ? FakeJson() : parsed;
}
