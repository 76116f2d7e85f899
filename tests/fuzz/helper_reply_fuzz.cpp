// The client's reader of what the helper sends: a byte stream of frames on
// the helper's socket, cut into messages and read as replies to each of the
// eight calls or as the tamper callback. Invariants: the frame reader gives the
// same messages however the bytes arrive; a message is never both a reply
// and a callback; a reply is read only from exactly the members of the
// call's reply; and a reply or callback written back reads back equal.

#include "client_message.h"
#include "fuzz_support.h"
#include "helper_frames.h"
#include "helper_message.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

using Kind = ClientMessage::Kind;

// The reply to `call` written with the helper's own builders.
QJsonObject written(const HelperMessage& reply, Kind call) {
    switch (call) {
        case Kind::ping:
            return HelperMessage::pingReply(reply.id, reply.version);
        case Kind::getVersion:
            return HelperMessage::versionReply(reply.id, reply.version, reply.protocolVersion);
        case Kind::setProxy:
        case Kind::setProxyForService:
        case Kind::clearProxy:
            return HelperMessage::statusReply(reply.id, reply.ok, reply.error);
        case Kind::currentProxy:
            return HelperMessage::proxyReply(reply.id, reply.host, reply.port);
        case Kind::prepareForRestart:
            return HelperMessage::doneReply(reply.id, reply.ok);
        case Kind::clearLeftoverProxy:
            return HelperMessage::clearedReply(reply.id, reply.cleared);
        case Kind::callbackReply:
            break;
    }
    return {};
}

bool sameReply(const HelperMessage& a, const HelperMessage& b) {
    return a.id == b.id && a.version == b.version && a.protocolVersion == b.protocolVersion && a.ok == b.ok &&
           a.error == b.error && a.host == b.host && a.port == b.port && a.cleared == b.cleared;
}

void checkMessage(const QJsonObject& message) {
    readsOrFailsWith<NothingThrown>("the helper message readers", [&] {
        const std::optional<qint64> reply = HelperMessage::replyId(message);
        const std::optional<qint64> callback = HelperMessage::callbackId(message);
        FUZZ_CHECK(!(reply && callback), "a message read as a reply and as a callback");
        if (callback) FUZZ_CHECK(HelperMessage::proxyTampered(*callback) == message, "a callback written back differs");
        for (const Kind call :
             {Kind::ping, Kind::getVersion, Kind::setProxy, Kind::setProxyForService, Kind::clearProxy,
              Kind::currentProxy, Kind::prepareForRestart, Kind::clearLeftoverProxy}) {
            const std::optional<HelperMessage> parsed = HelperMessage::parseReply(message, call);
            if (!parsed) continue;
            FUZZ_CHECK(reply && parsed->id == *reply, "a reply without the id it answers");
            const QJsonObject again = written(*parsed, call);
            FUZZ_CHECK(again.keys() == message.keys() && again == message, "a reply written back differs");
            const std::optional<HelperMessage> reread = HelperMessage::parseReply(again, call);
            FUZZ_CHECK(reread && sameReply(*reread, *parsed), "a written reply reads back differently");
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    QList<qsizetype> cuts;
    const int pieces = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < pieces; ++i) cuts.append(input.ConsumeIntegralInRange<qsizetype>(0, qsizetype(size)));
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const FrameStream stream = readFramesChecked(QByteArray(bytes.data(), qsizetype(bytes.size())), cuts);
    for (const QJsonObject& message : stream.messages) checkMessage(message);
    return 0;
}
