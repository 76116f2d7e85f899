#pragma once

#include "account/account_stack.h"
#include "account/per_user_service.h"
#include "api/config_api.h"
#include "api/site_config_service.h"
#include "core/service_registry.h"
#include "referral/notice_api.h"
#include "referral/notice_repository.h"
#include "referral/notices_service.h"
#include "referral/notices_ui_hooks.h"

#include <QStringList>

#include <memory>
#include <optional>

inline constexpr char kNoticeFetchPath[] = "/api/v1/app/notice/fetch";

// The notices as the start-up table wires them (NoticeApi, NoticeRepository,
// NoticesService under its interfaces and as the per-user "NoticesService"),
// beside the site configuration, over the account stack: the envelope, the
// fake service on the stack's fake time and a session. The urgent notice's
// presenter records what it was shown and answers `urgentAnswer`.
class NoticeStack {
public:
    NoticeStack()
        : envelope(account.envelope),
          noticeApi(*envelope.api),
          repository(noticeApi),
          configApi(*envelope.api),
          site(std::make_shared<SiteConfigService>(configApi, *account.storage)),
          notices(makeService()) {
        FakeTime* clock = &*envelope.time;
        board().setClock([clock] { return clock->epochSeconds(); });
        envelope.service.events().setClock([clock] { return clock->epochSeconds(); });
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<SiteConfigService>(site);
        registerService();
        NoticesUi::setUrgentNoticePresenter([this](QString title, QString content) {
            urgentShown << title + " | " + content;
            return answer(urgentAnswer);
        });
    }
    ~NoticeStack() {
        account.drain();
        unregisterService();
        ServiceRegistry::instance().remove<SiteConfigService>();
        NoticesUi::resetForTesting();
    }
    NoticeStack(const NoticeStack&) = delete;
    NoticeStack& operator=(const NoticeStack&) = delete;

    QString signIn(const QString& email = QStringLiteral("ines@veskvpn.example")) {
        currentEmail = email;
        return account.signIn(email);
    }
    // A new run of the client: a new service over the same storage, its
    // read marks restored by the registry's start hook.
    void restart() {
        unregisterService();
        notices = makeService();
        registerService();
    }
    // The site configuration with this urgent notice, loaded from the service.
    void useUrgentNotice(const QString& title, const QString& content) {
        envelope.service.config().site["urgent_notice"] = {{"title", title.toStdString()},
                                                           {"content", content.toStdString()}};
        account.drive(site->refresh());
    }

    FakeNoticeBoard& board() { return envelope.service.noticeBoard(); }
    int fetches() const { return static_cast<int>(envelope.requestsTo(kNoticeFetchPath).size()); }
    // The next fetch answers after `delay` of real time.
    void delayNextFetch(std::chrono::milliseconds delay) {
        FakeAnswer held = FakeAnswer::ok(board().notices());
        held.delay = delay;
        envelope.service.setAnswer(QString::fromLatin1(kNoticeFetchPath), held, 1);
    }
    QList<qint64> ids() const {
        QList<qint64> found;
        for (const Notice& notice : notices->notices()) found << notice.id;
        return found;
    }
    QString storedReadMarks() const { return account.storage->getString(NoticesService::kReadKey); }

    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return account.drive(std::move(task));
    }

    AccountStack account;
    EnvelopeStack& envelope;
    NoticeApi noticeApi;
    NoticeRepository repository;
    ConfigApi configApi;
    std::shared_ptr<SiteConfigService> site;
    std::shared_ptr<NoticesService> notices;
    std::optional<bool> urgentAnswer = true;
    QStringList urgentShown;
    QString currentEmail;

private:
    std::shared_ptr<NoticesService> makeService() {
        return std::make_shared<NoticesService>(repository, *account.storage);
    }
    void registerService() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<NoticesService>(notices);
        registry.put<UrgentNoticeInterface>(notices);
        registry.put<NoticesServiceInterface>(notices);
        registry.put<PerUserService>(notices, QStringLiteral("NoticesService"));
    }
    void unregisterService() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<PerUserService>(QStringLiteral("NoticesService"));
        registry.remove<NoticesServiceInterface>();
        registry.remove<UrgentNoticeInterface>();
        registry.remove<NoticesService>();
    }
    static QCoro::Task<std::optional<bool>> answer(std::optional<bool> value) { co_return value; }
};
