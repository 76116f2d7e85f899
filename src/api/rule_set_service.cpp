/*
 * Keeps a staging directory of rule-set files up to date and copies them into the core's working
 * directory. Shipped assets fill in missing files, the API manifest brings newer ones, and the
 * bundle's list of URLs steps in when the manifest run throws. Both download paths check size and
 * digest, replace the staged file atomically and store the outcome per tag; a recent failure
 * blocks the next try. Staged files reach the core's directory through syncToCoreDir, so it has to
 * run after seeding or updating. Coroutines that touch members after a wait hold a QPointer to
 * notice that the service is gone.
 */
#include "api/rule_set_service.h"

#include "api/http_client.h"
#include "api/rule_set_api.h"
#include "core/app_assets.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "platform/native_call.h"
#include "platform/native_host.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The owner writes, everyone may read, so a process running under another user can open the files
// too.
constexpr mode_t kRuleSetFileMode = 0644;
const QString kSrsSuffix = QStringLiteral(".srs");
// Does not end in ".srs", so a "*.srs" listing such as the one in syncToCoreDir passes unfinished
// files by.
const QString kTmpSuffix = QStringLiteral(".srs.tmp");

// Makes the directory when missing; FileSystemError when it cannot be had.
void ensureDirectory(const QString& path) {
    if (QFileInfo(path).isDir()) return;
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        throw FileSystemError(QStringLiteral("cannot create directory"), path,
                              errno ? std::optional<int>(errno) : std::nullopt);
}

// stagingDir relies on the throw for a directory that exists but cannot be written: it is the
// signal to fall back.
void ensureWritableDirectory(const QString& path) {
    ensureDirectory(path);
    if (!QFileInfo(path).isWritable()) throw FileSystemError(QStringLiteral("directory not writable"), path, EACCES);
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemError("cannot read " + path + ": " + file.errorString());
    return file.readAll();
}

// None for a missing file compares unequal to every digest text, so callers treat the file as out
// of date without a separate test. A file that exists but cannot be opened throws.
std::optional<QString> fileDigest(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    return RuleSetService::sha256Hex(readFileBytes(path));
}

// The result is dropped on purpose: after a failed download there is often no temporary file to
// remove.
void removeQuietly(const QString& path) {
    QFile::remove(path);
}

QString failureText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A text from outside as a JSON string: control characters cannot forge log lines.
QString quoted(const QString& text) {
    return toWireText(WireJson(text));
}

// Thrown from inside the atomic replace when the written bytes are not the
// expected ones; the replace then removes its temporary file.
struct DigestMismatch {};

}  // namespace

RuleSetService::RuleSetService(LocalStorage& storage, RuleSetApi& api, QObject* parent)
    : RuleSetService(storage, api, Settings(), parent) {}

RuleSetService::RuleSetService(LocalStorage& storage, RuleSetApi& api, Settings settings, QObject* parent)
    : QObject(parent), m_storage(storage), m_api(api) {
    HttpClient::Options options;
    options.connectTimeout = settings.connectTimeout;
    options.sendTimeout = settings.sendTimeout;
    options.receiveTimeout = settings.receiveTimeout;
    // Rule sets are binary, so the client must hand over the bytes undecoded.
    options.decodeJson = false;
    options.extraCaCertificates = std::move(settings.extraCaCertificates);
    m_downloads = std::make_unique<HttpClient>(std::move(options));
}

RuleSetService::~RuleSetService() = default;

QString RuleSetService::sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A test of size alone: 16 bytes are refused, 17 pass. Whether the content is the expected one is
// settled by the digest, where there is one.
bool RuleSetService::isValidSrs(const QByteArray& bytes) {
    return bytes.size() > 16;
}

// The tag becomes a file name under the staging directory, so it must not be able to lead out of
// it. "geo-1.2" passes; "a/b", ".hidden" and "a..b" do not. \z is used because $ would also match
// before a final line break.
bool RuleSetService::isSafeTag(const QString& tag) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9._-]*\\z"));
    return pattern.match(tag).hasMatch() && !tag.contains(QStringLiteral(".."));
}

QString RuleSetService::stagedPath(const QString& staging, const QString& tag) const {
    return staging + u'/' + tag + kSrsSuffix;
}

// Asks the native host for the directory and falls back to the application-support directory when
// the host fails, answers nothing or names a directory that cannot be made. Whichever is found is
// remembered, the fallback too, so later calls do not ask the host again while that directory can
// be had.
QCoro::Task<QString> RuleSetService::coreWorkingDir() {
    QPointer<RuleSetService> self(this);
    if (m_coreWorkingDir) {
        const QString cached = *m_coreWorkingDir;
        try {
            ensureDirectory(cached);
            co_return cached;
        } catch (const std::exception&) {
            // The remembered directory can no longer be made; forget it and ask the host again.
            m_coreWorkingDir.reset();
        }
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<QVariant> asking = native_call_detail::invokeOnHost(
            QString::fromLatin1(NativeHost::kVpnChannel), QStringLiteral("core.workingDir"), {}, kWorkingDirTimeout);
        const QVariant answer = co_await asking;
        if (answer.isValid() && answer.metaType() != QMetaType::fromType<QString>())
            throw StateError("core.workingDir answered no text");
        // An invalid answer reads as an empty text and leads to the fallback without a warning;
        // one of another kind has thrown above.
        const QString path = answer.toString();
        if (!path.isEmpty()) {
            ensureDirectory(path);
            // The service may have been destroyed during the wait. The path is still a good answer
            // for the caller, but the member may be written only while the object exists.
            if (self) self->m_coreWorkingDir = path;
            co_return path;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AppLog::warn(QStringLiteral("rule_set: core.workingDir failed, falling back"), failure);
    const QString support = AppPaths::applicationSupportDirectory();
    if (support.isEmpty()) throw FileSystemError(QStringLiteral("no application-support directory"));
    ensureDirectory(support);
    if (self) self->m_coreWorkingDir = support;
    co_return support;
}

// Prefers "rule_sets" inside the core's directory and moves to the same name under application
// support when that one cannot be created or written. If the fallback fails too, the exception
// goes to the caller. The result is remembered as in coreWorkingDir.
QCoro::Task<QString> RuleSetService::stagingDir() {
    QPointer<RuleSetService> self(this);
    if (m_stagingDir) {
        const QString cached = *m_stagingDir;
        try {
            ensureDirectory(cached);
            co_return cached;
        } catch (const std::exception&) {
            m_stagingDir.reset();
        }
    }
    QCoro::Task<QString> finding = coreWorkingDir();
    const QString core = co_await finding;
    QString staging = core + QStringLiteral("/rule_sets");
    try {
        ensureWritableDirectory(staging);
    } catch (const std::exception& error) {
        AppLog::warn("rule_set: staging dir unwritable, using support dir: " + failureText(error));
        const QString support = AppPaths::applicationSupportDirectory();
        if (support.isEmpty()) throw FileSystemError(QStringLiteral("no application-support directory"));
        staging = support + QStringLiteral("/rule_sets");
        ensureDirectory(staging);
    }
    if (self) self->m_stagingDir = staging;
    co_return staging;
}

// Names come back with the suffix but without the asset prefix: prefix + "a.srs" yields "a.srs".
// An unreadable asset list yields no names, so seeding adds nothing but does not fail.
QStringList RuleSetService::shippedRuleSetNames() {
    QStringList names;
    QStringList keys;
    try {
        keys = AppAssets::keys();
    } catch (const std::exception&) {
        AppLog::warn(QStringLiteral("rule_set: failed to read AssetManifest"));
        return names;
    }
    const QString prefix = QString::fromLatin1(kAssetPrefix);
    for (const QString& key : std::as_const(keys))
        if (key.startsWith(prefix) && key.endsWith(kSrsSuffix)) names.append(key.mid(prefix.size()));
    return names;
}

// First clears temporary files left by interrupted writes, then copies each shipped set that has
// no staged file yet. One set that cannot be copied is logged and the rest go on; a missing
// staging directory throws.
QCoro::Task<> RuleSetService::seedFromAssets() {
    QCoro::Task<QString> finding = stagingDir();
    const QString staging = co_await finding;

    const QDir dir(staging);
    const QStringList leftovers = dir.entryList({QStringLiteral("*") + kTmpSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.remove()) AppLog::warn("rule_set: failed to clean tmp " + path + ": " + file.errorString());
    }

    int seeded = 0;
    for (const QString& name : shippedRuleSetNames()) {
        const QString target = staging + u'/' + name;
        // An existing file may be a newer download; copying over it would put the older shipped
        // set back.
        if (QFileInfo::exists(target)) continue;
        try {
            const std::optional<QByteArray> bytes = AppAssets::read(QString::fromLatin1(kAssetPrefix) + name);
            if (!bytes) throw FileSystemError("cannot read asset " + name);
            writeFileAtomically(target, *bytes, kRuleSetFileMode);
            ++seeded;
        } catch (const std::exception& error) {
            AppLog::warn("rule_set: failed to seed " + name, error);
        }
    }
    AppLog::info("rule_set seeded: " + QString::number(seeded) + " (staging=" + staging + u')');
}

// For callers that must go on without seeded files: whatever seedFromAssets throws ends in the
// log.
QCoro::Task<> RuleSetService::seedFromAssetsSafe() {
    try {
        QCoro::Task<> seeding = seedFromAssets();
        co_await seeding;
    } catch (...) {
        AppLog::error(QStringLiteral("rule_set: seeding failed (non-fatal)"), std::current_exception());
    }
}

// Reads what recordAttempt stored. Missing, unparsable or wrongly typed records all read as "no
// attempt", which isBlocked takes as leave to download.
std::optional<RuleSetAttempt> RuleSetService::lastAttempt(const QString& tag) const {
    const QString text = m_storage.getString(QString::fromLatin1(kAttemptKeyPrefix) + tag);
    if (text.isEmpty()) return std::nullopt;
    const std::optional<WireJson> stored = tryParseWire(text.toUtf8());
    if (!stored || !stored->is_object()) return std::nullopt;
    const WireJson& ts = jsonMember(*stored, "ts");
    const WireJson& ok = jsonMember(*stored, "ok");
    if (!ts.is_number() || !ok.is_boolean()) return std::nullopt;
    return RuleSetAttempt{jsonInt(ts), ok.get<bool>()};
}

// Only a failure blocks, and only while it is younger than kRetryBlock; at exactly that age the
// tag is free again. Both times are epoch milliseconds.
bool RuleSetService::isBlocked(const QString& tag) const {
    const std::optional<RuleSetAttempt> attempt = lastAttempt(tag);
    if (!attempt || attempt->ok) return false;
    const qint64 ageMs = Clock::instance().epochMs() - attempt->atEpochMs;
    return ageMs < std::chrono::duration_cast<std::chrono::milliseconds>(kRetryBlock).count();
}

// Overwrites the tag's earlier record, so a success lifts the block of a former failure and a new
// failure starts the period afresh.
QCoro::Task<> RuleSetService::recordAttempt(QString tag, bool ok) {
    WireJson attempt = WireJson::object();
    attempt["ts"] = Clock::instance().epochMs();
    attempt["ok"] = ok;
    try {
        QCoro::Task<> writing = m_storage.write(QString::fromLatin1(kAttemptKeyPrefix) + tag, toWireText(attempt));
        co_await writing;
    } catch (const std::exception&) {
        // The store logs its own write failures and keeps the value in memory.
    }
}

// Works through the manifest one set at a time. A set that fails to download is dealt with in
// downloadViaApi and does not lead to the bundle list; an exception from the manifest request, the
// staging directory or reading a staged file does.
QCoro::Task<> RuleSetService::syncFromManifest(QList<RuleSetEntry> bundleEntries) {
    QPointer<RuleSetService> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<WireJson> fetching = m_api.manifest();
        const WireJson manifest = co_await fetching;
        // An empty manifest ends the run without the fallback and without the mark. RuleSetApi
        // also reports an answer without a list as empty, so that case ends here too.
        if (!self || manifest.empty()) co_return;
        QCoro::Task<QString> finding = stagingDir();
        const QString staging = co_await finding;
        // Cleared by a blocked tag or a failed download. Items skipped for a missing tag, a
        // missing digest or an unsafe tag leave it as it is.
        bool allCurrent = true;
        for (const WireJson& item : manifest) {
            if (!self) co_return;
            const WireJson& tagValue = jsonMember(item, "tag");
            const WireJson& shaValue = jsonMember(item, "sha256");
            const QString tag = tagValue.is_string() ? tagValue.get<QString>() : QString();
            // sha256Hex writes lower case and the comparison is exact, so "AB12" from the server
            // has to become "ab12" first.
            const QString sha = shaValue.is_string() ? shaValue.get<QString>().toLower() : QString();
            if (tag.isEmpty() || sha.isEmpty()) continue;
            if (!isSafeTag(tag)) {
                AppLog::warn("rule_set: skipping unsafe tag " + quoted(tag));
                continue;
            }
            // A blocked set is not even hashed; since it may be out of date, the run must not be
            // marked as complete.
            if (isBlocked(tag)) {
                allCurrent = false;
                continue;
            }
            // The staged file already has the announced digest: no download, but the success is
            // recorded, which replaces an older record.
            if (fileDigest(stagedPath(staging, tag)) == sha) {
                QCoro::Task<> recording = recordAttempt(tag, true);
                co_await recording;
                continue;
            }
            QCoro::Task<bool> downloading = downloadViaApi(tag, sha);
            const bool staged = co_await downloading;
            if (!staged) allCurrent = false;
        }
        if (allCurrent && self) {
            // Every set is current whether or not the mark can be written.
            QCoro::Task<> writing = m_storage.cache(QString::fromLatin1(kLastUpdatedKey), Clock::instance().epochMs());
            co_await writing;
        }
    } catch (...) {
        // Kept for after the handler, because C++ allows no co_await inside a catch block and the
        // fallback has to wait for its downloads.
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    AppLog::warn(QStringLiteral("rule_set: API manifest failed, trying legacy"), failure);
    if (bundleEntries.isEmpty()) co_return;
    QCoro::Task<> updating = updateFromBundleList(std::move(bundleEntries));
    co_await updating;
}

// Returns true once the new file is in place. Every failure is turned into false and recorded for
// the tag, so the caller's loop goes on; if the service is gone after a wait, false comes back
// with nothing recorded.
QCoro::Task<bool> RuleSetService::downloadViaApi(QString tag, QString sha256) {
    QPointer<RuleSetService> self(this);
    QString staged;
    bool ok = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> finding = stagingDir();
        const QString staging = co_await finding;
        staged = stagedPath(staging, tag);
        QCoro::Task<QByteArray> downloading = m_api.download(tag);
        const QByteArray bytes = co_await downloading;
        if (!self) co_return false;
        if (!isValidSrs(bytes)) throw StateError("downloaded file is not a valid .srs");
        const QString digest = sha256Hex(bytes);
        try {
            // The check runs inside the replace, so on a mismatch the exception stops it and the
            // former staged file stays in use.
            writeFileAtomically(staged, bytes, kRuleSetFileMode, [&] {
                if (digest != sha256) throw DigestMismatch{};
            });
            ok = true;
            AppLog::info("rule_set: staged " + tag + " (" + QString::number(bytes.size()) + "B) via API");
        } catch (const DigestMismatch&) {
            // Caught here, apart from other failures, to log both digests. ok stays false, so a
            // mismatch blocks the tag like any failed download.
            AppLog::warn("rule_set: sha256 mismatch for " + tag + " (got=" + digest + " expected=" + sha256 + u')');
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    if (failure) {
        AppLog::warn("rule_set: API download failed for " + tag, failure);
        // staged is still empty when the staging directory itself could not be had, and then there
        // is no path to clean up.
        if (!staged.isEmpty()) removeQuietly(atomicTemporaryPath(staged));
    }
    QCoro::Task<> recording = recordAttempt(tag, ok);
    co_await recording;
    co_return ok;
}

// Finds the staging directory once before any update starts. The updates then get the remembered
// path instead of each asking the host, and a missing directory ends the run here without
// recording a failure for every tag.
QCoro::Task<> RuleSetService::updateFromBundleList(QList<RuleSetEntry> entries) {
    try {
        QCoro::Task<QString> finding = stagingDir();
        co_await finding;
    } catch (...) {
        AppLog::warn(QStringLiteral("rule_set: staging dir unavailable"), std::current_exception());
        co_return;
    }
    std::vector<QCoro::Task<>> updates;
    // A QCoro task starts running when it is called, so the downloads overlap; whenAll below waits
    // for all of them. updateFromUrl takes the entry by value and so does not depend on this list.
    for (const RuleSetEntry& entry : std::as_const(entries)) updates.push_back(updateFromUrl(entry));
    QCoro::Task<> all = whenAll(std::move(updates));
    co_await all;
}

// Refuses unsuitable entries before anything is recorded, so these skips do not start a retry
// block. After that the course is that of downloadViaApi, except that the digest is optional and
// the bytes come from the entry's own URL.
QCoro::Task<> RuleSetService::updateFromUrl(RuleSetEntry entry) {
    QPointer<RuleSetService> self(this);
    const QString tag = entry.tag;
    if (!isSafeTag(tag)) {
        AppLog::warn("rule_set: skipping unsafe tag " + quoted(tag));
        co_return;
    }
    const QUrl url(entry.url);
    const QString scheme = url.scheme().toLower();
    // Other schemes, such as "file:", and URLs without a host stop here, before a request is made.
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) {
        AppLog::warn("rule_set: skipping " + tag + ", not an http(s) URL");
        co_return;
    }
    // Over plain http only a digest from the signed bundle vouches for the bytes.
    if (scheme == u"http" && entry.sha256.isEmpty()) {
        AppLog::warn("rule_set: skipping " + tag + ", plain http URL without sha256");
        co_return;
    }
    if (isBlocked(tag)) co_return;

    QString staged;
    bool ok = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> finding = stagingDir();
        const QString staging = co_await finding;
        staged = stagedPath(staging, tag);
        // Without a digest there is nothing to compare the staged file with, so such an entry is
        // downloaded on each run that is not blocked.
        if (!entry.sha256.isEmpty() && fileDigest(staged) == entry.sha256) {
            ok = true;
        } else {
            HttpRequest request;
            request.method = QStringLiteral("GET");
            request.path = entry.url;
            QCoro::Task<HttpResponse> fetching = m_downloads->fetch(std::move(request));
            const HttpResponse response = co_await fetching;
            // The locals would survive, but recordAttempt and the storage behind it need the
            // service.
            if (!self) co_return;
            const QByteArray& bytes = response.bytes;
            if (bytes.isEmpty()) throw StateError("empty rule-set payload");
            if (!isValidSrs(bytes)) throw StateError("downloaded file is not a valid .srs");
            const QString digest = sha256Hex(bytes);
            try {
                writeFileAtomically(staged, bytes, kRuleSetFileMode, [&] {
                    // An entry without a digest gets this far only over https; its bytes are then
                    // staged on the size check alone.
                    if (!entry.sha256.isEmpty() && digest != entry.sha256) throw DigestMismatch{};
                });
                ok = true;
                AppLog::info("rule_set: staged " + tag + " (" + QString::number(bytes.size()) + "B)");
            } catch (const DigestMismatch&) {
                AppLog::warn("rule_set: sha256 mismatch for " + tag + " (got=" + digest + " expected=" + entry.sha256 +
                             u')');
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        AppLog::warn("rule_set: update failed for " + tag, failure);
        if (!staged.isEmpty()) removeQuietly(atomicTemporaryPath(staged));
    }
    // Reached after a match, a download, a mismatch and an exception alike, so each attempt leaves
    // a fresh record.
    QCoro::Task<> recording = recordAttempt(tag, ok);
    co_await recording;
}

// Copies staged sets whose bytes differ from the core's copy, or that the core lacks. Files in the
// core's directory without a staged counterpart are left alone. Nothing is thrown for a failed
// listing or a failed file: the first ends the run, the second skips that file.
QCoro::Task<> RuleSetService::syncToCoreDir() {
    QString staging;
    QString core;
    QStringList names;
    try {
        QCoro::Task<QString> finding = stagingDir();
        staging = co_await finding;
        QCoro::Task<QString> findingCore = coreWorkingDir();
        core = co_await findingCore;
        const QDir dir(staging);
        // An unreadable directory would list as empty and pass for "nothing to copy"; the throw
        // gets it into the log.
        if (!dir.isReadable()) throw FileSystemError(QStringLiteral("cannot list"), staging);
        names = dir.entryList({QStringLiteral("*") + kSrsSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    } catch (...) {
        AppLog::warn(QStringLiteral("rule_set: staging listing failed (non-fatal)"), std::current_exception());
        co_return;
    }
    QStringList copied;
    for (const QString& name : std::as_const(names)) {
        try {
            const QByteArray bytes = readFileBytes(staging + u'/' + name);
            const QString target = core + u'/' + name;
            // Files that already match are not rewritten, so an unchanged set keeps its file and
            // is left out of the log line below.
            if (fileDigest(target) == sha256Hex(bytes)) continue;
            writeFileAtomically(target, bytes, kRuleSetFileMode);
            copied.append(name);
        } catch (const std::exception& error) {
            AppLog::warn("rule_set: sync failed for " + name, error);
        }
    }
    if (!copied.isEmpty()) AppLog::info("rule_set synced: " + copied.join(u','));
}

#include "moc_rule_set_service.cpp"
