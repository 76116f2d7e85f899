#pragma once

// What every fuzz target shares: the checks of a reader's invariants. A
// broken invariant prints what broke and aborts, which libFuzzer records as
// a crash together with its input.

#include "core/errors.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

[[noreturn]] void fuzzFail(const std::string& what);

#define FUZZ_CHECK(condition, what)                                                  \
    do {                                                                             \
        if (!(condition)) fuzzFail(std::string(what) + " (failed: " #condition ")"); \
    } while (0)

// The input as a byte array over libFuzzer's own buffer, which is exactly as
// long as the input: a read past its end is an AddressSanitizer report.
inline QByteArray fuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A piece the FuzzedDataProvider cut from the input, as its own bytes.
inline QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Runs a reader: true when it returned, false when it failed with
// `Expected`, by default any of the client's own errors (a NamedError). Any
// other exception breaks the invariant that a reader fails only with the
// project's error types.
template <typename Expected = NamedError, typename Read>
bool readsOrFailsWith(const char* reader, Read&& read) {
    try {
        read();
        return true;
    } catch (const Expected&) {
        return false;
    } catch (const std::exception& error) {
        fuzzFail(std::string(reader) + " threw " + typeid(error).name() + ": " + error.what());
    } catch (...) {
        fuzzFail(std::string(reader) + " threw something that is no exception");
    }
}

// For readers that never fail: any exception breaks the invariant.
struct NothingThrown {};

template <typename Read>
bool readsOrFailsCleanly(const char* reader, Read&& read) {
    return readsOrFailsWith<NamedError>(reader, std::forward<Read>(read));
}
