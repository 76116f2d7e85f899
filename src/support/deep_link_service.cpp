/*
 * Receives deep links, stores the invite code or channel they carry and binds a pending invite
 * code to the signed-in account. onInit() publishes the stored code and launches start(), which
 * handles the launch link and then listens to the stream; both sources end in handle(), which
 * routes by the link's key. Local storage holds the code between runs, and m_pendingInviteCode
 * mirrors it for listeners. bindPendingInvite() runs one bind at a time, and the code stays stored
 * until it is declined, answered by the service or replaced. Coroutines hold the service through a
 * QPointer, since it may be destroyed while they wait.
 */
#include "support/deep_link_service.h"

#include "account/session_clear.h"
#include "account/user_controller.h"
#include "api/api_errors.h"
#include "api/session_service_interface.h"
#include "api/transport_error.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/local_storage.h"
#include "platform/event_channel.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "referral/invite_api.h"
#include "support/deep_link_ui_hooks.h"
#include "support/invite_code_validator.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {
// Takes the task by value so that it lives in this coroutine's frame until it finishes.
QCoro::Task<> ignoreFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

// Changes apply in memory at once; the store logs a failed write itself.
void startWrite(LocalStorage& storage, const QString& key, WireJson value) {
    fireAndForget(ignoreFailure(storage.write(key, std::move(value))));
}

// Keeps an absent parameter apart from an empty one: "code=" gives an empty string, no "code" at
// all gives none.
std::optional<QString> parameter(const QUrlQuery& parameters, const QString& name) {
    if (!parameters.hasQueryItem(name)) return std::nullopt;
    return parameters.queryItemValue(name, QUrl::FullyDecoded);
}

// Presence decides, not content: with "ref=&channel=abc" and ref asked first, the result is the
// empty ref and abc is not looked at.
std::optional<QString> firstPresent(const QUrlQuery& parameters, const QString& first, const QString& second) {
    if (std::optional<QString> value = parameter(parameters, first)) return value;
    return parameter(parameters, second);
}

// A failure the service answered (it refused the request), as opposed to
// one that never reached it (no connection, a time-out).
bool serviceAnswered(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        return transport.response().has_value();
    } catch (...) {
        // Any other exception counts as unanswered, which makes bindBody() keep the code.
        return false;
    }
}

// The host as the link writes it, without user and port. QUrl folds a host
// to lower case, and the keys are compared exactly. The authority is read
// where QUrl reads it (right after "<scheme>:", or at the start of a link
// without a scheme), and only the letter case may differ from QUrl's host.
QString hostAsWritten(const QString& link, const QUrl& uri) {
    // Skips "<scheme>:" and then the two slashes; a link without them there has no authority to
    // read. An authority "user@Open:80" is cut to "Open:80" and then to "Open", where QUrl's host
    // would be "open".
    qsizetype start = uri.scheme().isEmpty() ? 0 : uri.scheme().size() + 1;
    if (!QStringView(link).mid(start).startsWith(u"//")) return {};
    start += 2;
    qsizetype end = start;
    while (end < link.size() && link[end] != u'/' && link[end] != u'?' && link[end] != u'#') ++end;
    QStringView host = QStringView(link).mid(start, end - start);
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0) host = host.mid(at + 1);
    // A bracketed IPv6 host contains colons itself, so it is cut at the bracket: "[::1]:80" gives
    // "::1". Searching for the last colon is left to the other hosts.
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        host = close < 0 ? host.mid(1) : host.mid(1, close - 1);
    } else if (const qsizetype port = host.lastIndexOf(u':'); port >= 0) {
        host = host.left(port);
    }
    // The text is decoded before the comparison with QUrl's host. If they differ in more than
    // letter case, the empty result makes keyOf() use QUrl's host.
    const QString written = QUrl::fromPercentEncoding(host.toUtf8());
    return written.compare(uri.host(), Qt::CaseInsensitive) == 0 ? written : QString();
}

// The link's key: its host as written, else its first path segment.
QString keyOf(const QString& link, const QUrl& uri) {
    if (!uri.host().isEmpty()) {
        const QString written = hostAsWritten(link, uri);
        return written.isEmpty() ? uri.host() : written;
    }
    // Without a host, a path "/invite/x" gives "invite"; empty segments are skipped, so leading
    // slashes do not matter.
    const QStringList segments = uri.path().split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.first();
}
}  // namespace

DeepLinkService::DeepLinkService(LocalStorage& storage, QObject* parent) : QObject(parent), m_storage(storage) {}

DeepLinkService::~DeepLinkService() {
    disconnect(m_streamEvents);
    disconnect(m_streamErrors);
}

void DeepLinkService::onInit() {
    // Comes before start(), because a launch link handled there may replace the stored code.
    setPendingInviteCode(storedInviteCode());
    fireAndForget(start());
}

void DeepLinkService::onClose() {
    disconnect(m_streamEvents);
    disconnect(m_streamErrors);
    // Emptied so that the destructor's disconnect finds nothing left to undo. The native stream is
    // cancelled only if start() got as far as listening.
    m_streamEvents = {};
    m_streamErrors = {};
    if (m_listening) {
        if (NativeHost* host = NativeHost::instance()) host->eventChannel(QString::fromLatin1(kEventChannel)).cancel();
        m_listening = false;
    }
}

QCoro::Task<> DeepLinkService::start() {
    QPointer<DeepLinkService> self(this);
    // callNative logs "deep-link getInitialLink failed: <error>" and answers none.
    QCoro::Task<QVariant> asking =
        callNative<QVariant>(QStringLiteral("deep-link getInitialLink"), QString::fromLatin1(kMethodChannel),
                             QStringLiteral("getInitialLink"), {}, QVariant());
    const QVariant initial = co_await asking;
    if (!self) co_return;
    // An answer that is not a string, including the empty fallback, is treated as no launch link.
    const QString link = initial.metaType() == QMetaType::fromType<QString>() ? initial.toString() : QString();
    if (!link.isEmpty()) {
        AppLog::debug("deep-link initial: " + link);
        self->handle(link);
    }
    NativeHost* host = NativeHost::instance();
    // A second start() must not connect the signals twice. Without a native host the launch step
    // above still ran, but no stream is opened.
    if (!host || self->m_listening) co_return;
    EventChannel& events = host->eventChannel(QString::fromLatin1(kEventChannel));
    self->m_streamEvents = connect(&events, &EventChannel::received, self.data(), &DeepLinkService::onStreamLink);
    self->m_streamErrors =
        connect(&events, &EventChannel::error, self.data(), [](const QString& code, const QString& message) {
            AppLog::warn("deep-link stream error: " + code + (message.isEmpty() ? QString() : ": " + message));
        });
    // The handlers are connected and the flag is set before listen(), so an event delivered during
    // that call is not lost.
    self->m_listening = true;
    events.listen();
}

void DeepLinkService::onStreamLink(const QVariant& value) {
    const QString link = value.toString();
    AppLog::debug("deep-link stream: " + link);
    handle(link);
}

void DeepLinkService::handle(const QString& link) {
    // Read as it came: a blank at the end belongs to the last parameter.
    const QUrl uri(link);
    const QString key = keyOf(link, uri);
    const QUrlQuery parameters(uri);
    // Keys are matched with exact case: a link whose host is written "Invite" falls through to the
    // unhandled branch.
    if (key == u"open" || key == u"invite") {
        storeInviteCode(parameters);
    } else if (key == u"channel") {
        handleChannel(parameters);
    } else if (key == u"register") {
        handleRegister(parameters);
    } else {
        AppLog::debug("deep-link unhandled path: " + key);
    }
}

void DeepLinkService::storeInviteCode(const QUrlQuery& parameters) {
    const std::optional<QString> code = parameter(parameters, QStringLiteral("code"));
    if (!code || code->isEmpty()) return;
    // A result that tests true is an error. The rejected code leaves an earlier pending one
    // untouched.
    if (validateInviteCode(*code, true)) {
        AppLog::debug("deep-link invite code rejected: " + *code);
        return;
    }
    // Saved before the bind starts, since bindPendingInvite() reads the code from storage. If a
    // bind is already running, the new call returns at once and the running one picks this code up
    // when it ends.
    savePendingInviteCode(*code);
    AppLog::debug("deep-link invite code stored: " + *code);
    fireAndForget(bindPendingInvite());
}

void DeepLinkService::handleRegister(const QUrlQuery& parameters) {
    const std::optional<QString> invite = parameter(parameters, QStringLiteral("invite"));
    // Here "channel" is preferred over "ref"; handleChannel() prefers them the other way round.
    const std::optional<QString> channel = firstPresent(parameters, QStringLiteral("channel"), QStringLiteral("ref"));
    // No log and no bind: the code waits for the sign-up form or the next late bind.
    if (invite && !invite->isEmpty() && !validateInviteCode(*invite, true)) savePendingInviteCode(*invite);
    if (channel && !channel->isEmpty()) storeChannel(*channel);
}

void DeepLinkService::handleChannel(const QUrlQuery& parameters) {
    const std::optional<QString> channel = firstPresent(parameters, QStringLiteral("ref"), QStringLiteral("channel"));
    if (channel && !channel->isEmpty()) storeChannel(*channel);
}

bool DeepLinkService::isAcceptableChannel(const QString& channel) {
    if (channel.isEmpty() || channel.size() > kMaxChannelLength) return false;
    // The check goes by ASCII ranges plus ".", "_" and "-", so "tv-app_1.2" passes while a blank
    // or an accented letter fails.
    return std::all_of(channel.begin(), channel.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
               c == u'_' || c == u'-';
    });
}

void DeepLinkService::storeChannel(const QString& channel) {
    const QString key = QString::fromLatin1(kChannelKey);
    // The first channel wins: once one is stored, later links do not replace it.
    if (!m_storage.getString(key).isEmpty()) return;
    // The channel goes to the service at every registration: a link must not
    // plant arbitrary text there.
    if (!isAcceptableChannel(channel)) {
        AppLog::debug("deep-link channel rejected: " + channel);
        return;
    }
    startWrite(m_storage, key, channel);
    AppLog::debug("deep-link channel stored: " + channel);
}

void DeepLinkService::savePendingInviteCode(const QString& code) {
    // The write takes effect in memory at once, so storage already has the code when the signal
    // below reaches a listener that reads it back.
    startWrite(m_storage, QString::fromLatin1(kInviteCodeKey), code);
    setPendingInviteCode(code);
}

void DeepLinkService::forgetPendingInviteCode() {
    // Resets the in-memory copy and notifies listeners; the stored value is not touched here.
    setPendingInviteCode(std::nullopt);
}

std::optional<QString> DeepLinkService::storedInviteCode() const {
    QString code = m_storage.getString(QString::fromLatin1(kInviteCodeKey));
    if (code.isEmpty()) return std::nullopt;
    return code;
}

QMetaObject::Connection DeepLinkService::subscribePendingInviteCode(
    QObject* context, std::function<void(const std::optional<QString>& code)> listener) {
    return connect(this, &DeepLinkService::pendingInviteCodeChanged, context, std::move(listener));
}

QCoro::Task<bool> DeepLinkService::confirmBind(QString code) {
    return DeepLinkUi::confirmBind(std::move(code));
}

void DeepLinkService::clearInviteCode(const QString& code) {
    // Compared with storage first, so that finishing code A does not erase a code B that a newer
    // link stored while A was being handled.
    if (storedInviteCode() == code) clearPendingInviteCode(*this);
}

QCoro::Task<> DeepLinkService::bindPendingInvite() {
    if (m_binding) co_return;
    const std::optional<QString> code = storedInviteCode();
    if (!code) co_return;
    // Signed out: the code waits for a later call (the sign-in, the next start).
    const auto* session = ServiceRegistry::instance().find<SessionServiceInterface>();
    if (!session || !session->isSignedIn()) co_return;
    // The question needs a screen; without one the code stays stored for a later call.
    if (!DeepLinkUi::hasScreen()) co_return;

    QPointer<DeepLinkService> self(this);
    // Set before the first await, so a call arriving during the dialog or the request stops at the
    // m_binding check.
    setBinding(true);
    QCoro::Task<> binding = bindBody(self, *code);
    co_await binding;
    if (!self) co_return;
    self->setBinding(false);
    // A newer link arrived while this code was being handled.
    const std::optional<QString> now = self->storedInviteCode();
    // If B replaced A meanwhile, B is bound next. If A itself is still there because no answer
    // came, it is not tried again here, which would repeat without end while the connection is
    // down.
    if (now && *now != *code) fireAndForget(self->bindPendingInvite());
}

// Works on a guarded pointer and its own copy of the code, and checks the pointer after the dialog
// and after the request before touching the service.
QCoro::Task<> DeepLinkService::bindBody(QPointer<DeepLinkService> self, QString code) {
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> asking = self->confirmBind(code);
        const bool confirmed = co_await asking;
        if (!self) co_return;
        if (!confirmed) {
            // Declining spends the code, so the question does not come back for it.
            self->clearInviteCode(code);
            co_return;
        }
        InviteApi* api = ServiceRegistry::instance().find<InviteApi>();
        // Leaves the code stored, as nothing was sent.
        if (!api) co_return;
        QCoro::Task<InviteBindResult> requesting = api->bind(code);
        const InviteBindResult result = co_await requesting;
        if (!self) co_return;
        // Dropped as soon as there is an answer, bound or not, so an exception from the refresh
        // below does not leave the code for a second bind.
        self->clearInviteCode(code);
        if (result.bound) {
            AppToast::success(
                appText(result.gift ? QStringLiteral("invite.bind.gift") : QStringLiteral("invite.bind.success")));
            if (UserController* user = ServiceRegistry::instance().find<UserController>()) {
                QCoro::Task<bool> refreshing = user->refresh(true);
                co_await refreshing;
            }
        } else {
            AppToast::info(appText(QStringLiteral("invite.bind.rejected")));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    AppLog::debug("invite late-bind rejected: " + exceptionText(failure));
    // Refused by the service: its message, and the code is spent. Without an
    // answer the code stays for the next start or sign-in.
    if (serviceAnswered(failure)) {
        AppToast::error(apiErrorMessage(failure));
        // The service may have been destroyed during the request; the message is shown even then.
        if (self) self->clearInviteCode(code);
    }
}

QCoro::Task<> DeepLinkService::prefetchInviteCodeByIpMatch() {
    const QString attemptedKey = QString::fromLatin1(kMatchAttemptedKey);
    if (m_storage.getBool(attemptedKey, false)) co_return;
    // A deep-link code wins; the attempt stays for a later start.
    if (storedInviteCode()) co_return;
    // Used after the await in place of m_storage, so the rest of the coroutine does not reach
    // through `this`. The storage has to outlive the request.
    LocalStorage* storage = &m_storage;
    // Marked before the request goes out: a failure, a time-out or an unregistered InviteApi uses
    // up the single attempt, and later starts return at the first check.
    startWrite(*storage, attemptedKey, true);
    InviteApi* api = ServiceRegistry::instance().find<InviteApi>();
    if (!api) co_return;
    try {
        QCoro::Task<std::optional<QString>> asking =
            withTimeout(api->matchByIp(), std::chrono::milliseconds(kMatchLimit));
        const std::optional<QString> code = co_await asking;
        if (code) {
            // Stored under its own key, not as the pending invite code, so this match alone
            // neither notifies listeners nor starts a bind.
            startWrite(*storage, QString::fromLatin1(kMatchCodeKey), *code);
            AppLog::info("invite prefetched via ip match: " + *code);
        }
    } catch (...) {
        AppLog::debug("invite ip match skipped: " + exceptionText(std::current_exception()));
    }
}

void DeepLinkService::setPendingInviteCode(std::optional<QString> code) {
    // Listeners hear of real changes only, and the member is updated before the signal, so a slot
    // that reads it sees the new value.
    if (m_pendingInviteCode == code) return;
    m_pendingInviteCode = std::move(code);
    emit pendingInviteCodeChanged(m_pendingInviteCode);
}

void DeepLinkService::setBinding(bool binding) {
    if (m_binding == binding) return;
    m_binding = binding;
    emit bindingChanged(binding);
}

#include "moc_deep_link_service.cpp"
