/*
 * Awaits the notice request and turns its "data" into Notice records, catching nothing, so
 * failures reach the awaiting caller.
 */
#include "referral/notice_repository.h"

#include "referral/notice_api.h"
#include "shop/shop_json.h"

NoticeRepository::NoticeRepository(NoticeApi& api) : m_api(api) {}

QCoro::Task<QList<Notice>> NoticeRepository::fetchNotices() {
    QCoro::Task<WireJson> fetching = m_api.fetch();
    const WireJson body = co_await fetching;
    co_return readObjectList<Notice>(jsonMember(body, "data"), "notice", &Notice::fromJson);
}
