// The deep links' reader: the initial link ("getInitialLink" on
// "vesk/deep_links") and the later ones of "vesk/deep_links/events", read by
// the real DeepLinkService as the native shell hands them over (any value,
// any text), each dispatched by its key (the host, else the first path
// segment) with its parameters. Invariants: a link stores nothing but an
// invite code and a channel; a stored invite code comes from the "code" of
// an "open" or "invite" link or the "invite" of a "register" link and passes
// the invite-code check; a stored channel comes from a "channel" link's
// "ref" or "channel" or a "register" link's "channel" or "ref", is 1–64
// letters, digits, ".", "_" or "-", and is never replaced; the pending code
// the service shows is the stored one.

#include "core/local_storage.h"
#include "fuzz_app.h"
#include "support/deep_link_service.h"
#include "support/fake_native_host.h"
#include "support/invite_code_validator.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Stack {
    FakeNativeHost host;
    Stack() { NativeHost::setInstance(&host); }
};

Stack* g_stack = nullptr;

QString parameter(const QUrlQuery& query, const char* name) {
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

QString keyOf(const QUrl& url) {
    if (!url.host().isEmpty()) return url.host();
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.first();
}

// The codes and channels a link may bring.
struct Offered {
    QSet<QString> codes;
    QSet<QString> channels;
};

void addOffers(const QString& link, Offered& offered) {
    const QUrl url(link);
    const QString key = keyOf(url);
    const QUrlQuery query(url);
    if (key == u"open" || key == u"invite") {
        offered.codes.insert(parameter(query, "code"));
    } else if (key == u"register") {
        offered.codes.insert(parameter(query, "invite"));
        offered.channels.insert(parameter(query, "channel"));
        offered.channels.insert(parameter(query, "ref"));
    } else if (key == u"channel") {
        offered.channels.insert(parameter(query, "ref"));
        offered.channels.insert(parameter(query, "channel"));
    }
}

QSet<QString> storedKeys(const QString& directory) {
    QFile file(directory + u'/' + QString::fromLatin1(LocalStorage::kDataFileName));
    QSet<QString> keys;
    if (!file.open(QIODevice::ReadOnly)) return keys;
    const std::optional<WireJson> content = tryParseWire(file.readAll());
    if (content && content->is_object())
        for (auto it = content->begin(); it != content->end(); ++it) keys.insert(QString::fromStdString(it.key()));
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QString directory = freshScratchDir("deep_link");
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(directory);
    const QString earlierChannel =
        input.ConsumeBool() ? QString::fromStdString(input.ConsumeRandomLengthString(16)) : QString();
    if (!earlierChannel.isEmpty())
        finishTask(storage->write(QString::fromLatin1(DeepLinkService::kChannelKey), earlierChannel), "a channel");

    Offered offered;
    FakeNativeHost& host = g_stack->host;
    const QString initial = QString::fromStdString(input.ConsumeRandomLengthString(256));
    if (input.ConsumeBool())
        host.answer(QString::fromLatin1(DeepLinkService::kMethodChannel), "getInitialLink", initial);
    else
        host.answer(QString::fromLatin1(DeepLinkService::kMethodChannel), "getInitialLink", QVariant(initial.size()));
    addOffers(initial, offered);

    {
        DeepLinkService service(*storage);
        service.onInit();
        const QString events = QString::fromLatin1(DeepLinkService::kEventChannel);
        driveUntil([&] { return host.isListening(events); }, "the initial link");
        for (int links = 0; links < 8 && input.remaining_bytes() > 0; ++links) {
            const QString link = QString::fromStdString(input.ConsumeRandomLengthString(256));
            addOffers(link, offered);
            host.emitEvent(events, link);
            QCoreApplication::processEvents();
        }

        const std::optional<QString> code = service.storedInviteCode();
        if (code) {
            FUZZ_CHECK(offered.codes.contains(*code), "an invite code no link offered");
            FUZZ_CHECK(!validateInviteCode(*code, true), "an invite code that fails its check");
        }
        FUZZ_CHECK(service.pendingInviteCode() == code, "a pending code other than the stored one");
        const QString channel = storage->getString(QString::fromLatin1(DeepLinkService::kChannelKey));
        if (!earlierChannel.isEmpty()) {
            FUZZ_CHECK(channel == earlierChannel, "a stored channel replaced");
        } else if (!channel.isEmpty()) {
            FUZZ_CHECK(offered.channels.contains(channel), "a channel no link offered");
            FUZZ_CHECK(DeepLinkService::isAcceptableChannel(channel), "a channel outside its characters");
        }
        service.onClose();
    }
    QCoreApplication::processEvents();
    host.clearCalls();
    storage->close();
    const QSet<QString> allowed{QString::fromLatin1(DeepLinkService::kInviteCodeKey),
                                QString::fromLatin1(DeepLinkService::kChannelKey)};
    for (const QString& key : storedKeys(directory))
        FUZZ_CHECK(allowed.contains(key), "a link stored " + key.toStdString());
    return 0;
}
