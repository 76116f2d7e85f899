/*
 * Checks the fake notice board by way of fetch requests, direct calls that edit, add or fail, and
 * control commands. The board, the accounts and the events belong to one FakeService, so adding a
 * notice also queues an event for the signed-in accounts. The expected values rest on a starting
 * list of five notices, 1205 down to 1201 with the newest first, which makes 1206 the next id.
 * Where timestamps are compared, a clock held by the test replaces the real one.
 */
#include "fake_control.h"
#include "fake_service.h"

#include <gtest/gtest.h>

namespace {
// The body is sent as given, so the same helper makes good and malformed fetches. An empty token
// leaves the header out, for the 401 case.
FakeRequest fetchRequest(const FakeJson& body, const char* token = "sess_forged") {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(FakeNoticeBoard::kFetchPath);
    if (*token) request.headers.append({QByteArray("Authorization"), QByteArray(token)});
    const std::string text = body.dump();
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    return request;
}

const FakeJson kFirstPage{{"current", 1}, {"page_size", 50}};

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QList<qint64> idsOf(const FakeJson& list) {
    QList<qint64> ids;
    for (const FakeJson& entry : list) ids << entry["id"].get<qint64>();
    return ids;
}
}  // namespace

TEST(FakeNoticeBoardTest, FetchesOfAnotherFormAreRefusedAndPagesAnswerInOrder) {
    FakeService service;
    FakeNoticeBoard& board = service.noticeBoard();
    board.setClock([] { return qint64{1'741'348'800}; });
    // In order: no object, no page_size, text for a number, page 0 (pages count from 1), a
    // page_size of 500, and an unknown member.
    const FakeJson refused[] = {
        FakeJson::array(),
        {{"current", 1}},
        {{"current", "1"}, {"page_size", 50}},
        {{"current", 0}, {"page_size", 50}},
        {{"current", 1}, {"page_size", 500}},
        {{"current", 1}, {"page_size", 50}, {"tag", "x"}},
    };
    for (const FakeJson& body : refused) EXPECT_EQ(board.answer(fetchRequest(body))->status, 422) << body.dump();
    EXPECT_EQ(board.answer(fetchRequest(kFirstPage, ""))->status, 401);

    // As a request in English reads it (the notices are Chinese and English).
    FakeAnswer first = *board.answer(fetchRequest(kFirstPage));
    first.speak(FakeLanguage::enUS);
    // Must hold before going on, since the lines below dereference data.
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(idsOf(*first.data), (QList<qint64>{1205, 1204, 1203, 1202, 1201}));
    const FakeJson& maintenance = (*first.data)[0];
    for (const char* member : {"id", "title", "content", "created_at", "updated_at", "img_url", "tags"})
        EXPECT_TRUE(maintenance.contains(member)) << member;
    const std::string html = maintenance["content"].get<std::string>();
    // The markup is served unfiltered, the link with a javascript: address included.
    for (const char* part :
         {"<h2>", "<ul>", "<blockquote>", "<code>", "<pre>", "href=\"https://", "href=\"javascript:", "<img "})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    // Every body is the HTML itself: a body escaped once would show its tags as text.
    for (const FakeJson& notice : *first.data) {
        const std::string body = notice["content"].get<std::string>();
        EXPECT_EQ(body.find("&lt;"), std::string::npos) << body;
        // rfind with position 0 looks at the very start alone, so this is a starts-with test: 0 if
        // the body begins with the bracket, npos if not.
        EXPECT_EQ(body.rfind("<", 0), 0u) << "starts with its first element: " << body;
    }
    EXPECT_NE((*first.data)[2]["content"].get<std::string>().find("<b>every day from 09:00 to 23:00</b>"),
              std::string::npos);
    // Entry 4 is the oldest notice, 1201. Its updated_at is the number 0, not null or left out.
    EXPECT_EQ((*first.data)[4]["updated_at"], 0);
    // Page 2 of size 2 skips (2 - 1) * 2 = 2 entries, 1205 and 1204.
    EXPECT_EQ(idsOf(*board.answer(fetchRequest({{"current", 2}, {"page_size", 2}}))->data),
              (QList<qint64>{1203, 1202}));
    // Page 4 would begin after six entries, and there are five: a page past the end is an empty
    // list, not an error.
    EXPECT_TRUE(board.answer(fetchRequest({{"current", 4}, {"page_size", 2}}))->data->empty());
    EXPECT_FALSE(board.answer(FakeRequest{}).has_value()) << "other paths are not the board's";
}

TEST(FakeNoticeBoardTest, SwitchesEditAddAndFail) {
    FakeService service;
    FakeNoticeBoard& board = service.noticeBoard();
    qint64 clock = 1'741'348'800;
    // Captured by reference, so the board and the events read the same variable as the checks
    // below.
    board.setClock([&clock] { return clock; });
    service.events().setClock([&clock] { return clock; });

    // Entry 1 is notice 1204, the one edited below.
    const qint64 before = board.notices()[1]["updated_at"].get<qint64>();
    EXPECT_FALSE(board.edit(99));
    ASSERT_TRUE(board.edit(1204, QStringLiteral("Edited")));
    EXPECT_EQ(board.notices()[1]["title"], "Edited");
    EXPECT_GT(board.notices()[1]["updated_at"].get<qint64>(), before);
    // Edited twice in one second, it still moves forward.
    const qint64 once = board.notices()[1]["updated_at"].get<qint64>();
    ASSERT_TRUE(board.edit(1204, std::nullopt, QStringLiteral("<p>again</p>")));
    // The clock stands still here, so its value alone could not move updated_at; the stored value
    // grows by one instead.
    EXPECT_EQ(board.notices()[1]["updated_at"].get<qint64>(), once + 1);

    // Two sessions of one account and one of another: one event each.
    FakeAccounts& accounts = service.accounts();
    accounts.addAccount(QStringLiteral("a@veskvpn.example"), QStringLiteral("pw-a-123"));
    accounts.addAccount(QStringLiteral("b@veskvpn.example"), QStringLiteral("pw-b-123"));
    for (const char* email : {"a@veskvpn.example", "a@veskvpn.example", "b@veskvpn.example"}) {
        FakeRequest login;
        login.method = QStringLiteral("POST");
        login.path = QStringLiteral("/api/v1/app/auth/login");
        const std::string body =
            FakeJson{{"email", email}, {"password", email[0] == 'a' ? "pw-a-123" : "pw-b-123"}}.dump();
        login.body = QByteArray(body.data(), qsizetype(body.size()));
        ASSERT_EQ(accounts.answer(login)->status, 200) << email;
    }
    const qint64 added = board.add(QStringLiteral("Gift cards are back"), QStringLiteral("<p>Top up now.</p>"));
    // One more than the highest id of the starting list, 1205.
    EXPECT_EQ(added, 1206);
    EXPECT_EQ(board.notices()[0]["id"], 1206);
    EXPECT_EQ(board.notices()[0]["created_at"], clock);
    for (const char* email : {"a@veskvpn.example", "b@veskvpn.example"}) {
        const QList<FakeEvents::Event> queued = service.events().queued(QString::fromLatin1(email));
        // Account a signed in twice but has one event: the queue belongs to the account, not to
        // the session. The size must hold before first() may be called.
        ASSERT_EQ(queued.size(), 1) << email;
        EXPECT_EQ(queued.first().type, QStringLiteral("notice_pushed"));
        EXPECT_EQ(queued.first().payload["notice_id"], 1206);
    }

    // The count goes down with each fetch: two fail, and the third gets its page again.
    board.failNext(2);
    EXPECT_EQ(board.answer(fetchRequest(kFirstPage))->status, 500);
    EXPECT_EQ(board.answer(fetchRequest(kFirstPage))->status, 500);
    EXPECT_EQ(board.answer(fetchRequest(kFirstPage))->status, 200);
}

TEST(FakeNoticeBoardTest, TheControlSocketChangesTheNotices) {
    FakeService service;
    FakeControl control(service);
    const auto run = [&control](const char* line) { return FakeJson::parse(control.run(line).toStdString()); };
    // In order: an add without a title, an id given as text, an id that no notice has, and a
    // failure without a count.
    for (const char* line : {R"({"command":"notice_add"})", R"({"command":"notice_edit","id":"1204"})",
                             R"({"command":"notice_edit","id":99,"title":"x"})", R"({"command":"notice_fail"})"})
        EXPECT_EQ(run(line)["ok"], false) << line;
    // Still 1206, so the refused add above used up no id.
    EXPECT_EQ(run(R"({"command":"notice_add","title":"Hello"})")["id"], 1206);
    // Without a content the body is made from the title, wrapped in a paragraph.
    EXPECT_EQ(service.noticeBoard().notices()[0]["content"], "<p>Hello</p>");
    EXPECT_EQ(run(R"({"command":"notice_edit","id":1205,"content":"<p>new</p>"})")["ok"], true);
    // The added notice took entry 0 and moved 1205 to entry 1.
    EXPECT_EQ(service.noticeBoard().notices()[1]["content"], "<p>new</p>");
    EXPECT_EQ(run(R"({"command":"notice_fail","count":1})")["ok"], true);
    EXPECT_EQ(service.noticeBoard().answer(fetchRequest(kFirstPage))->status, 500);
}
