/*
 * Checks what reportTvDevice puts on the wire. A signed-in AccountStack sends each report to the
 * fake service, whose opened copy of the request is compared as text.
 */
#include "account/account_devices_api.h"
#include "account_stack.h"

#include <gtest/gtest.h>

namespace {

const QString kTvReport = QString::fromLatin1(AccountDevicesApi::kTvReportPath);

// The last request of a path, as the service opened it.
const FakeRequest* lastRequest(FakeService& service, const QString& path) {
    const FakeRequest* found = nullptr;
    // The loop runs on past a match, so the second case finds its own report and not the first
    // one's; a path never requested gives null.
    for (const FakeRequest& request : service.requests())
        if (request.path == path) found = &request;
    return found;
}

TEST(TvDeviceReportTest, SendsTheTvInWireOrderAndOnlyThePresentDetails) {
    AccountStack stack;
    stack.signIn();
    struct Case {
        AccountDevicesApi::TvDeviceReport report;
        const char* body;
    };
    const Case cases[] = {
        {{"tv-7f3a", "stable", "5.3.0", "Living Room 55", "Android TV 12"},
         R"({"tv_id":"tv-7f3a","channel":"stable","tv_version":"5.3.0","tv_model":"Living Room 55","tv_os":"Android TV 12"})"},
        {{"tv-7f3a", "beta", std::nullopt, "Den", std::nullopt},
         R"({"tv_id":"tv-7f3a","channel":"beta","tv_model":"Den"})"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(stack.drive(stack.devicesApi->reportTvDevice(c.report)));
        const FakeRequest* request = lastRequest(stack.envelope.service, kTvReport);
        ASSERT_NE(request, nullptr);
        EXPECT_TRUE(request->sealed);
        // Comparing the dumped text makes member order count and shows that a nullopt detail is
        // left out instead of sent as null.
        EXPECT_EQ(request->opened.dump(), c.body);
    }
    stack.drain();
}

}  // namespace
