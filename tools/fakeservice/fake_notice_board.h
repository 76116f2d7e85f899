#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;
class FakeEvents;

// The operator's notices, the same for every account, newest first.
// "/api/v1/app/notice/fetch" wants exactly {"current", "page_size"} (whole
// numbers, the page size at most 100) and a live session, and answers that
// page of the list in "data". Each notice carries "id", "title", "content"
// (HTML), "created_at", "updated_at", "img_url" and "tags". The default list
// is realistic, each title and body in Chinese and English: headings,
// lists, a quote, code, an https link, a "javascript:" link and an image;
// one notice never edited (updated_at 0). Switches: edit a notice (a new updated_at), add one
// (which queues "notice_pushed" for every signed-in account), fail the next
// fetches.
class FakeNoticeBoard {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/notice/fetch";
    static constexpr int kMaxPageSize = 100;

    FakeNoticeBoard(FakeAccounts& accounts, FakeEvents& events);

    // The answer of the notice path; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The list the service sends, made on first use from the service clock.
    FakeJson& notices();
    void setNotices(FakeJson notices) { m_notices = std::move(notices); }
    // Changes the notice's title and/or content and gives it an updated_at
    // of now (later than its last); false when there is no such notice.
    bool edit(qint64 id, std::optional<QString> title = std::nullopt, std::optional<QString> content = std::nullopt);
    // Puts a new notice at the top of the list and queues "notice_pushed"
    // for every account with a live session; answers its id.
    qint64 add(const QString& title, const QString& content);
    // The next `count` fetches fail with 500 "SERVER_ERROR".
    void failNext(int count) { m_failing = count; }

    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

    FakeJson defaultNotices() const;

    // The list (once made), as a restarted service remembers it.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

private:
    qint64 now() const;
    FakeJson* find(qint64 id);

    FakeAccounts& m_accounts;
    FakeEvents& m_events;
    std::optional<FakeJson> m_notices;
    int m_failing = 0;
    std::function<qint64()> m_clock;
};
