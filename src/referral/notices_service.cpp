/*
 * Holds the notice list and the read marks in memory and derives the unread count from both. The
 * setters store and signal only real changes, and a changed list or mark map ends in
 * notePopupCount, which signals only when the number differs. A fetch publishes through these
 * setters only while the generation it began with still holds, which is how reset cuts off
 * requests under way. Marks come from storage in loadRead and go back as a whole in saveRead.
 */
#include "referral/notices_service.h"

#include "api/site_config_service.h"
#include "core/app_log.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "core/timer_service.h"
#include "core/wire_json.h"
#include "referral/notice_repository.h"
#include "referral/notices_ui_hooks.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>

namespace {
// The lenient whole number of a read map's key; 0 when it is not one.
qint64 noticeIdOfKey(const std::string& key) {
    bool ok = false;
    const qint64 id = QString::fromStdString(key).toLongLong(&ok, 10);
    return ok ? id : 0;
}

// The result is stored and compared in later runs, so a hash seeded per process, as qHash can be,
// would not do. Changing the algorithm would bring dismissed notices back.
QString stableTextHash(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::number(qFromBigEndian<quint64>(digest.constData()));
}
}  // namespace

QString urgentNoticeDismissalKey(const QString& title, const QString& content) {
    return stableTextHash(title) + u'_' + stableTextHash(content);
}

NoticesService::NoticesService(NoticeRepository& repository, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_repository(repository), m_storage(storage) {}

bool NoticesService::isUnread(const Notice& notice) const {
    // A mark of 100 covers a notice updated at 100; an edit that moves it to 101 makes it unread
    // again.
    return m_readMap.value(notice.id, 0) < notice.updatedAt;
}

QList<Notice> NoticesService::popupNotices() const {
    QList<Notice> unread;
    for (const Notice& notice : m_notices)
        if (isUnread(notice)) unread.append(notice);
    return unread;
}

std::optional<Notice> NoticesService::noticeById(qint64 id) const {
    const auto found =
        std::find_if(m_notices.cbegin(), m_notices.cend(), [id](const Notice& notice) { return notice.id == id; });
    if (found == m_notices.cend()) return std::nullopt;
    // A copy, so it stays valid when a refresh replaces the list.
    return *found;
}

int NoticesService::popupNoticeCount() const {
    return static_cast<int>(
        std::count_if(m_notices.cbegin(), m_notices.cend(), [this](const Notice& notice) { return isUnread(notice); }));
}

QMetaObject::Connection NoticesService::subscribePopupNoticeChanges(QObject* context, std::function<void()> listener) {
    // The connection ends with `context`, so the listener is not called after that object is gone;
    // the returned handle allows an earlier disconnect.
    return connect(this, &NoticesService::popupNoticeCountChanged, context,
                   [listener = std::move(listener)](int) { listener(); });
}

void NoticesService::loadRead() {
    const QString text = m_storage.getString(QString::fromLatin1(kReadKey));
    if (text.isEmpty()) return;
    WireJson stored;
    try {
        stored = parseWire(text.toUtf8());
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("notice read-state parse fail: ") + QString::fromUtf8(error.what()));
        return;
    }
    if (!stored.is_object()) return;
    NoticeReadMap marks;
    for (const auto& [key, value] : stored.items()) {
        const qint64 id = noticeIdOfKey(key);
        // 0 marks a key that is no whole number, such as "12x"; that entry is skipped and the
        // others still load.
        if (id == 0) continue;
        marks.insert(id, jsonInt(value));
    }
    setReadMap(std::move(marks));
}

QCoro::Task<> NoticesService::refresh() {
    QPointer<NoticesService> self(this);
    // The lambda holds the guarded pointer instead of `this`, so the fetch can tell when the
    // service was destroyed during a wait.
    return m_refresh.run([self] { return runFetch(self); });
}

QCoro::Task<> NoticesService::fetch() {
    return runFetch(QPointer<NoticesService>(this));
}

QCoro::Task<> NoticesService::runFetch(QPointer<NoticesService> self) {
    // Taken before the first wait: a fetch begun at 3 that resumes after a reset finds 4 and drops
    // its answer.
    const int generation = self->m_generation;
    self->setLoading(true);
    std::optional<QList<Notice>> fetched;
    // Kept for use after the handler, since C++ allows no co_await inside a catch block and the
    // retry has to wait.
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<Notice>> fetching = self->m_repository.fetchNotices();
        fetched = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AppLog::warn(QStringLiteral("notice refresh fail: ") + exceptionText(failure));
    // A reset meanwhile: the ended session's answer publishes nothing.
    if (!self || self->m_generation != generation) co_return;
    if (!fetched && !self->m_loaded) {
        // Nothing has ever loaded: one more try, whose failure is silent.
        QCoro::Task<> waiting = TimerService::instance().sleepFor(kFirstLoadRetry);
        co_await waiting;
        if (!self || self->m_generation != generation) co_return;
        try {
            QCoro::Task<QList<Notice>> again = self->m_repository.fetchNotices();
            fetched = co_await again;
        } catch (...) {
        }
        // A stale run leaves the loading flag alone: reset has already cleared it, and a newer
        // fetch may have set it again.
        if (!self || self->m_generation != generation) co_return;
    }
    if (fetched) {
        self->setNotices(std::move(*fetched));
        self->setLoaded(true);
    }
    // Reached after a failure too; the earlier list and the loaded flag then stay as they were.
    self->setLoading(false);
}

QCoro::Task<> NoticesService::markRead(Notice notice) {
    const qint64 time = notice.updatedAt != 0 ? notice.updatedAt : Clock::instance().epochSeconds();
    // Editing a copy lets setReadMap compare old with new and signal once. The unread count
    // follows at once, before the storage write is awaited.
    NoticeReadMap marks = m_readMap;
    marks.insert(notice.id, time);
    setReadMap(std::move(marks));
    QCoro::Task<> saving = saveRead();
    co_await saving;
}

QCoro::Task<> NoticesService::markAllRead() {
    const qint64 now = Clock::instance().epochSeconds();
    NoticeReadMap marks = m_readMap;
    // as_const keeps the loop from detaching the implicitly shared list, which could copy it.
    for (const Notice& notice : std::as_const(m_notices))
        marks.insert(notice.id, notice.updatedAt != 0 ? notice.updatedAt : now);
    setReadMap(std::move(marks));
    QCoro::Task<> saving = saveRead();
    co_await saving;
}

QCoro::Task<> NoticesService::saveRead() {
    WireJson marks = WireJson::object();
    for (auto it = m_readMap.cbegin(); it != m_readMap.cend(); ++it) marks[std::to_string(it.key())] = it.value();
    // The map is stored as JSON text inside a JSON string, because loadRead fetches it with
    // getString and parses that text. Both sides must change together.
    QCoro::Task<> writing = m_storage.write(QString::fromLatin1(kReadKey), WireJson(toWireText(marks)));
    co_await writing;
}

void NoticesService::reset() {
    // Raised first, so a fetch under way finds itself stale when it resumes, whatever the signals
    // below set off.
    ++m_generation;
    m_refresh.reset();
    setNotices({});
    setLoading(false);
    setLoaded(false);
}

QCoro::Task<> NoticesService::showUrgentNoticeOnce() {
    const auto* site = ServiceRegistry::instance().find<SiteConfigService>();
    if (!site || !site->config().urgentNotice) co_return;
    const UrgentNotice notice = *site->config().urgentNotice;
    const QString key = urgentNoticeDismissalKey(notice.title, notice.content);
    const QString dismissedKey = QString::fromLatin1(kUrgentDismissedKey);
    // One key is stored, that of the last dismissed notice, so a changed title or content no
    // longer matches and is shown.
    if (m_storage.getString(dismissedKey) == key) co_return;
    QPointer<NoticesService> self(this);
    QCoro::Task<std::optional<bool>> showing = NoticesUi::showUrgentNotice(notice.title, notice.content);
    const std::optional<bool> acknowledged = co_await showing;
    // Nothing shown (no window): nothing to remember either.
    if (!self || !acknowledged || *acknowledged) co_return;
    // Only the answer false gets here and is remembered; after true nothing is stored, so a later
    // call shows the notice again.
    QCoro::Task<> writing = m_storage.write(dismissedKey, WireJson(key));
    co_await writing;
}

void NoticesService::setNotices(QList<Notice> notices) {
    if (m_notices == notices) return;
    // Replaced before the signals go out, so listeners that read the service back see the new
    // list.
    m_notices = std::move(notices);
    emit noticesChanged(m_notices);
    notePopupCount();
}

void NoticesService::setReadMap(NoticeReadMap readMap) {
    if (m_readMap == readMap) return;
    m_readMap = std::move(readMap);
    emit readMapChanged(m_readMap);
    notePopupCount();
}

void NoticesService::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void NoticesService::setLoaded(bool loaded) {
    if (m_loaded == loaded) return;
    m_loaded = loaded;
    emit loadedChanged(loaded);
}

void NoticesService::notePopupCount() {
    const int count = popupNoticeCount();
    // Two unread notices replaced by two others leave the count at 2: noticesChanged has gone out,
    // but no count signal follows.
    if (count == m_popupCount) return;
    m_popupCount = count;
    emit popupNoticeCountChanged(count);
}

#include "moc_notices_service.cpp"
