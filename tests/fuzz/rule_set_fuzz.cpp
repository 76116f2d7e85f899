// The rule-set readers: the manifest and download answers of
// "/api/v1/app/rule-set/…", read by the real RuleSetApi and RuleSetService,
// and the update attempts the service keeps in LocalStorage. Invariants:
// nothing escapes a sync; a download gives the bytes its content holds in
// strict base64 (every letter of the alphabet, the padding whole and only
// at the end, no stray bits) or fails with a StateError; a staged file lies inside the staging
// folder and has the digest its manifest entry names; a stored attempt reads
// back only as the {"ts", "ok"} it holds, and a recorded one reads back equal.

#include "api/envelope_crypto.h"
#include "api/rule_set_api.h"
#include "api/rule_set_service.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "fuzz_app.h"

#include <QDirIterator>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Members initialise in declaration order: the client is built on the answer, and the API on the
// client, so reordering them would use a member before it exists. The answer stays shared, which
// lets each run change what the client receives.
struct Stack {
    std::shared_ptr<FuzzAnswer> answer = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(answer);
    RuleSetApi api{*client};
};

Stack* g_stack = nullptr;

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Puts arbitrary text under the attempt key, reads it through the service, then records a real
// attempt over it. Reading nothing back is accepted for any text; only a returned attempt has to
// match what is stored.
void checkStoredAttempt(RuleSetService& service, LocalStorage& storage, const QString& tag, const QByteArray& text) {
    const QString key = QString::fromLatin1(RuleSetService::kAttemptKeyPrefix) + tag;
    finishTask(storage.write(key, QString::fromUtf8(text)), "storing an attempt");
    std::optional<RuleSetAttempt> attempt;
    readsOrFailsWith<NothingThrown>("RuleSetService::lastAttempt", [&] {
        attempt = service.lastAttempt(tag);
        // The result is dropped on purpose: the call only has to return without throwing.
        service.isBlocked(tag);
    });
    if (attempt) {
        // Parsed from storage rather than from the input bytes, because fromUtf8 replaces invalid
        // sequences and the stored text can differ from them.
        const WireJson stored = parseWire(storage.getString(key).toUtf8());
        FUZZ_CHECK(jsonMember(stored, "ok").is_boolean() && jsonMember(stored, "ok").get<bool>() == attempt->ok &&
                       jsonMember(stored, "ts").is_number() && jsonInt(stored, "ts") == attempt->atEpochMs,
                   "an attempt read from something other than its {ts, ok}");
    }
    // The length picks the outcome without using more input: 5 bytes record a success, 4 a
    // failure.
    const bool ok = text.size() % 2;
    finishTask(service.recordAttempt(tag, ok), "recording an attempt");
    const std::optional<RuleSetAttempt> recorded = service.lastAttempt(tag);
    // The time is compared exactly, so the clock must give the same reading here as when the
    // attempt was recorded.
    FUZZ_CHECK(recorded && recorded->ok == ok && recorded->atEpochMs == Clock::instance().epochMs(),
               "a recorded attempt reads back differently");
}

// The answer must be decoded from the same bytes that were set for the download path. A StateError
// ends the check, as refusing is an allowed outcome.
void checkDownload(const WireJson& answer) {
    QByteArray bytes;
    if (!readsOrFailsWith<StateError>("RuleSetApi::download",
                                      [&] { bytes = finishTask(g_stack->api.download("geosite-cn"), "a download"); }))
        return;
    const WireJson& content = jsonMember(jsonMember(answer, "data"), "content");
    const std::optional<QByteArray> strict =
        content.is_string() ? EnvelopeCrypto::decodeBase64Strict(content.get_ref<const std::string&>()) : std::nullopt;
    // Empty content counts as a failure too, so a download may not succeed with zero bytes.
    FUZZ_CHECK(strict && !strict->isEmpty() && *strict == bytes,
               "downloaded bytes that are not the strict base64 of the answer's content");
}

// Walks the whole support folder, not just the staging one, so that a file written beside it is
// noticed. Hidden and system files are listed as well.
void checkStagedFiles(const QString& supportDir, const QString& storageDir, const WireJson& manifest) {
    const QString staging = supportDir + "/rule_sets/";
    QDirIterator files(supportDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        FUZZ_CHECK(path.startsWith(staging) || path.startsWith(storageDir),
                   "a file written outside the staging folder: " + path.toStdString());
        if (!path.startsWith(staging) || !path.endsWith(".srs")) continue;
        // With staging "/s/rule_sets/", the path "/s/rule_sets/geosite-cn.srs" gives "geosite-cn";
        // a subfolder would stay part of the tag.
        const QString tag = path.mid(staging.size()).chopped(4);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString digest = RuleSetService::sha256Hex(file.readAll());
        bool named = false;
        // Tag and digest must match within one entry, and any such entry is enough, so repeated
        // tags are fine.
        for (const WireJson& item : jsonMember(manifest, "data"))
            named = named || (jsonString(item, "tag") == tag && jsonString(item, "sha256").toLower() == digest);
        FUZZ_CHECK(named, "a staged file whose digest no manifest entry names");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    // Built once and kept for all inputs; each run overwrites both answers before using them.
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QString tag = QString::fromStdString(input.ConsumeRandomLengthString(32));
    const QByteArray attemptText = bytesOf(input.ConsumeRandomLengthString(128));
    const QByteArray downloadBody = bytesOf(input.ConsumeRandomLengthString(1024));
    const QByteArray manifestBody = bytesOf(input.ConsumeRemainingBytesAsString());

    // A file left by an earlier input would be judged against this run's manifest and fail, so
    // each run needs an empty folder.
    const QString supportDir = freshScratchDir("rule_set_support");
    const QString storageDir = supportDir + "/store";
    AppPaths::setApplicationSupportDirectory(supportDir);
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(storageDir);
    RuleSetService service(*storage, g_stack->api);
    checkStoredAttempt(service, *storage, tag, attemptText);

    g_stack->answer->setBytesFor(RuleSetApi::kDownloadPath, downloadBody);
    g_stack->answer->setBytesFor(RuleSetApi::kManifestPath, manifestBody);
    checkDownload(decodeLikeTheTransport(downloadBody));
    // Unlike a direct download, the sync may not let even a StateError through.
    readsOrFailsWith<NothingThrown>("RuleSetService::syncFromManifest",
                                    [&] { finishTask(service.syncFromManifest({}), "the manifest sync"); });
    checkStagedFiles(supportDir, storageDir, decodeLikeTheTransport(manifestBody));
    storage->close();
    return 0;
}
