#include "core/errors.h"
#include "core/async.h"
#include "platform/platform_exception.h"

#include <gtest/gtest.h>

#include <system_error>

TEST(ExceptionTypeNameTest, NamesTheClientsExceptionsByTheirFixedNameAndOthersByTheirType) {
    struct Case {
        std::exception_ptr error;
        QString expected;
    };
    const Case cases[] = {
        {std::make_exception_ptr(StateError("x")), "StateError"},
        {std::make_exception_ptr(ArgumentError("x")), "ArgumentError"},
        {std::make_exception_ptr(FileSystemError(QStringLiteral("x"))), "FileSystemError"},
        {std::make_exception_ptr(StorageUnavailableException("read", nullptr)), "StorageUnavailableException"},
        {std::make_exception_ptr(TimeoutError(std::chrono::milliseconds(5))), "TimeoutError"},
        {std::make_exception_ptr(PlatformException("E", "m")), "PlatformException"},
        {std::make_exception_ptr(NotImplementedException("c", "m")), "NotImplementedException"},
        // Not the client's own: the C++ name of the thrown type.
        {std::make_exception_ptr(std::runtime_error("x")), "std::runtime_error"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         "std::system_error"},
        {std::make_exception_ptr(42), "unknown"},
        {nullptr, "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(exceptionTypeName(c.error), c.expected);
}

TEST(ExceptionTypeNameTest, AFileErrorKeepsItsPartsAndNamesThemInItsText) {
    const FileSystemError error(QStringLiteral("File closed"), QStringLiteral("/logs/app-20250307.log"), 28);
    EXPECT_EQ(error.message(), "File closed");
    EXPECT_EQ(error.path(), "/logs/app-20250307.log");
    EXPECT_EQ(error.osError(), 28);
    EXPECT_STREQ(error.what(), "File closed, path = '/logs/app-20250307.log' (OS Error: errno = 28)");
    const FileSystemError plain(QStringLiteral("cannot read x: denied"));
    EXPECT_EQ(plain.message(), "cannot read x: denied");
    EXPECT_TRUE(plain.path().isEmpty());
    EXPECT_FALSE(plain.osError());
}
