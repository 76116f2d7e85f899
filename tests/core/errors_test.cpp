/*
 * Checks the short type name given to an exception and the parts and text of a file error.
 * exceptionTypeName() receives an exception_ptr and answers with a fixed name for the client's own
 * types, or with a family name for standard, parser and other errors. The cases also cover a
 * thrown value that is no exception class and a null pointer.
 */
#include "core/errors.h"
#include "core/async.h"
#include "core/wire_json.h"
#include "platform/platform_exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {
// A failure on the network path without a name of its own.
class UnnamedNetworkFailure : public std::runtime_error, public NetworkPathError {
public:
    UnnamedNetworkFailure() : std::runtime_error("x") {}
};

// Parses cut-off JSON to get a genuine parser exception instead of a hand-built one. The returned
// pointer keeps the exception alive after the handler ends. If parsing ever succeeded, the test
// would be marked as failed and null returned.
std::exception_ptr parseFailure() {
    try {
        const WireJson parsed = WireJson::parse("{");
        ADD_FAILURE() << "parsed " << parsed.dump();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
}  // namespace

TEST(ExceptionTypeNameTest, NamesTheClientsExceptionsByTheirFixedNameAndOthersByTheirFamily) {
    struct Case {
        std::exception_ptr error;
        QString expected;
    };
    // A std::system_error is sorted by its code, not by its class: a missing file gives
    // FileSystemError, a refused connection NetworkError, a full device StorageError, and an
    // invalid argument UnknownError. Classes with a family of their own must be recognised before
    // their bases, since std::invalid_argument is an ArgumentError while its base std::logic_error
    // is an UnknownError.
    const Case cases[] = {
        {std::make_exception_ptr(StateError("x")), "StateError"},
        {std::make_exception_ptr(ArgumentError("x")), "ArgumentError"},
        {std::make_exception_ptr(FileSystemError(QStringLiteral("x"))), "FileSystemError"},
        {std::make_exception_ptr(StorageUnavailableException("read", nullptr)), "StorageUnavailableException"},
        {std::make_exception_ptr(TimeoutError(std::chrono::milliseconds(5))), "TimeoutError"},
        {std::make_exception_ptr(PlatformException("E", "m")), "PlatformException"},
        {std::make_exception_ptr(NotImplementedException("c", "m")), "NotImplementedException"},
        // Not the client's own: the name of the family, never the compiler's spelling.
        {parseFailure(), "ParseError"},
        {std::make_exception_ptr(
             std::filesystem::filesystem_error("x", std::make_error_code(std::errc::permission_denied))),
         "FileSystemError"},
        {std::make_exception_ptr(std::ios_base::failure("x")), "FileSystemError"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory))),
         "FileSystemError"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::connection_refused))),
         "NetworkError"},
        {std::make_exception_ptr(UnnamedNetworkFailure()), "NetworkError"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         "StorageError"},
        {std::make_exception_ptr(std::bad_alloc()), "StorageError"},
        {std::make_exception_ptr(std::invalid_argument("x")), "ArgumentError"},
        {std::make_exception_ptr(std::out_of_range("x")), "ArgumentError"},
        {std::make_exception_ptr(std::runtime_error("x")), "UnknownError"},
        {std::make_exception_ptr(std::logic_error("x")), "UnknownError"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::invalid_argument))), "UnknownError"},
        {std::make_exception_ptr(42), "UnknownError"},
        {nullptr, "UnknownError"},
    };
    for (const Case& c : cases) EXPECT_EQ(exceptionTypeName(c.error), c.expected);
}

TEST(ExceptionTypeNameTest, AFileErrorKeepsItsPartsAndNamesThemInItsText) {
    // With all three parts given, the text is the message, then the path in quotes, then the code.
    // message() stays without the additions, so callers can compare it exactly.
    const FileSystemError error(QStringLiteral("File closed"), QStringLiteral("/logs/app-20250307.log"), 28);
    EXPECT_EQ(error.message(), "File closed");
    EXPECT_EQ(error.path(), "/logs/app-20250307.log");
    EXPECT_EQ(error.osError(), 28);
    EXPECT_STREQ(error.what(), "File closed, path = '/logs/app-20250307.log' (OS Error: errno = 28)");
    // Without a path and a code, the path is empty and the code is unset rather than zero.
    const FileSystemError plain(QStringLiteral("cannot read x: denied"));
    EXPECT_EQ(plain.message(), "cannot read x: denied");
    EXPECT_TRUE(plain.path().isEmpty());
    EXPECT_FALSE(plain.osError());
}
