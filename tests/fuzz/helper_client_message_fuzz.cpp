// The helper's reader of what a client sends: a byte stream of frames on the
// helper's socket, cut into messages and read as calls. Invariants: the
// frame reader gives the same messages however the bytes arrive, refuses a
// length of 0 or above the cap before its payload and stays broken after a
// malformed frame; a call is read only from exactly its members, with an id
// of 1 to 2^53 - 1; and a call written back reads back equal, also through
// a frame.

#include "client_message.h"
#include "fuzz_support.h"
#include "helper_frame.h"
#include "helper_frames.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

bool sameCall(const ClientMessage& a, const ClientMessage& b) {
    return a.kind == b.kind && a.id == b.id && a.host == b.host && a.port == b.port;
}

void checkCall(const QJsonObject& object) {
    std::optional<ClientMessage> call;
    readsOrFailsWith<NothingThrown>("ClientMessage::parse", [&] { call = ClientMessage::parse(object); });
    if (!call) return;
    FUZZ_CHECK(call->id >= 1 && call->id <= ClientMessage::kMaxId, "an id out of range");
    const QJsonObject written = call->toJson();
    FUZZ_CHECK(written.keys() == object.keys(), "a call read from other members than its own");
    FUZZ_CHECK(written == object, "a call written back differs from the message");
    const std::optional<ClientMessage> again = ClientMessage::parse(written);
    FUZZ_CHECK(again && sameCall(*again, *call), "a written call reads back differently");

    FrameReader reader;
    reader.append(HelperFrame::encode(written));
    QJsonObject framed;
    FUZZ_CHECK(reader.next(&framed) == FrameReader::Result::message && framed == written,
               "a framed call does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    QList<qsizetype> cuts;
    const int pieces = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < pieces; ++i) cuts.append(input.ConsumeIntegralInRange<qsizetype>(0, qsizetype(size)));
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const FrameStream stream = readFramesChecked(QByteArray(bytes.data(), qsizetype(bytes.size())), cuts);
    for (const QJsonObject& message : stream.messages) checkCall(message);
    return 0;
}
