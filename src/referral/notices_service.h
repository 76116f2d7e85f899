#pragma once

#include "account/per_user_service.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "referral/notice.h"
#include "referral/notices_service_interface.h"
#include "referral/urgent_notice_interface.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class LocalStorage;
class NoticeRepository;

// Notice id → the updated time (epoch seconds) of the version the user read.
using NoticeReadMap = QMap<qint64, qint64>;

// The operator's notices for the whole run, and the device's read marks: a
// notice is unread while its mark is older than its updated time, so an
// edited notice is unread again. Refreshes join only one that still runs and
// began less than 30 s ago; a reset (the session clear) empties the list
// and raises the generation but keeps the read marks, which belong to the
// device. It also shows the site's urgent notice once at start-up.
class NoticesService : public QObject,
                       public RegistryLifecycle,
                       public NoticesServiceInterface,
                       public UrgentNoticeInterface,
                       public PerUserService {
    Q_OBJECT
    Q_PROPERTY(QList<Notice> notices READ notices NOTIFY noticesChanged)
    Q_PROPERTY(NoticeReadMap readMap READ readMap NOTIFY readMapChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A fetch succeeded since the start or the last reset.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    static constexpr char kReadKey[] = "notices_read";
    static constexpr char kUrgentDismissedKey[] = "urgent_notice_dismissed";
    // A running refresh younger than this is joined.
    static constexpr std::chrono::seconds kJoinWindow{30};
    // Before the first success a failed fetch is tried once more after this.
    static constexpr std::chrono::seconds kFirstLoadRetry{3};

    NoticesService(NoticeRepository& repository, LocalStorage& storage, QObject* parent = nullptr);

    // The start hook: restores the read marks.
    void onInit() override { loadRead(); }

    const QList<Notice>& notices() const { return m_notices; }
    const NoticeReadMap& readMap() const { return m_readMap; }
    bool loading() const { return m_loading; }
    bool loaded() const { return m_loaded; }
    int generation() const { return m_generation; }
    bool isRefreshing() const { return m_refresh.isRunning(); }

    // The unread rule: the read mark (0 when none) is older than updated_at;
    // a notice whose updated_at is 0 is never unread.
    bool isUnread(const Notice& notice) const;
    // The notices of the list, in order, that are unread.
    QList<Notice> popupNotices() const;
    std::optional<Notice> noticeById(qint64 id) const;

    // Reads "notices_read"; an unreadable text leaves the marks empty.
    void loadRead();
    // Joins a running refresh younger than 30 s, else starts a fetch; never fails.
    QCoro::Task<> refresh() override;
    // One load of the list; a failure is logged and, while nothing has ever
    // loaded, tried once more after 3 s.
    QCoro::Task<> fetch();
    // Marks the notice read up to its updated time (now when that is 0) and
    // completes when the marks are stored.
    QCoro::Task<> markRead(Notice notice);
    // Marks every notice of the list read; one store.
    QCoro::Task<> markAllRead();
    QCoro::Task<> saveRead();
    void reset() override;

    // The site configuration's urgent notice, unless the user asked not to
    // see this very title and content again.
    QCoro::Task<> showUrgentNoticeOnce() override;

    int popupNoticeCount() const override;
    QMetaObject::Connection subscribePopupNoticeChanges(QObject* context, std::function<void()> listener) override;

signals:
    void noticesChanged(const QList<Notice>& notices);
    void readMapChanged(const NoticeReadMap& readMap);
    void loadingChanged(bool loading);
    void loadedChanged(bool loaded);
    void popupNoticeCountChanged(int count);

private:
    static QCoro::Task<> runFetch(QPointer<NoticesService> self);
    void setNotices(QList<Notice> notices);
    void setReadMap(NoticeReadMap readMap);
    void setLoading(bool loading);
    void setLoaded(bool loaded);
    void notePopupCount();

    NoticeRepository& m_repository;
    LocalStorage& m_storage;
    QList<Notice> m_notices;
    NoticeReadMap m_readMap;
    bool m_loading = false;
    bool m_loaded = false;
    int m_generation = 0;
    int m_popupCount = 0;
    SingleFlight<> m_refresh{kJoinWindow, SingleFlightJoin::runningWithinWindow};
};

// The urgent notice's dismissal key: the stable hash of the title, "_" and
// that of the content, each the first 8 bytes of the text's SHA-256 (UTF-8)
// read as an unsigned big-endian number, in decimal. The same in every run.
QString urgentNoticeDismissalKey(const QString& title, const QString& content);
