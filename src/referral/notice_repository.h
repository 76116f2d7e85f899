#pragma once

#include "referral/notice.h"

#include <QCoro/QCoroTask>
#include <QList>

class NoticeApi;

// The notice list from NoticeApi's answer.
class NoticeRepository {
public:
    explicit NoticeRepository(NoticeApi& api);

    // The notices of the answer's "data" list in the service's order; an
    // empty list when "data" is not a list. An element that is not an
    // object, or a notice with a mistyped text, fails (WireTypeError).
    QCoro::Task<QList<Notice>> fetchNotices();

private:
    NoticeApi& m_api;
};
