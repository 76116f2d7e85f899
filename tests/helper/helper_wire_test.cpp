/*
 * Checks the wire format between client and helper without a socket or a process. Raw bytes go
 * through FrameReader, which cuts them at a four-byte big-endian length and hands out one JSON
 * object at a time. JSON literals go straight to the message parsers, so a failure points at one
 * layer. Calls are judged on their own, replies only against the kind of call they answer.
 * Messages made by the builders are parsed again, so both directions have to agree on field names
 * and types.
 */
#include "client_message.h"
#include "helper_frame.h"
#include "helper_message.h"

#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The length counts the payload alone, not its own four bytes: {"a":1} has 7 bytes and becomes 00
// 00 00 07 plus the text, 11 bytes in all.
QByteArray frameOf(const QByteArray& payload) {
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

// A length with no payload behind it, so a test can announce any size up to 0xffffffff without
// building that many bytes.
QByteArray header(quint32 length) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(length, bytes.data());
    return bytes;
}

// Text that does not parse, or is no object, becomes an empty object. A typo in a literal
// therefore reaches the parser as {} and would pass for a refused message.
QJsonObject parseJson(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

TEST(FrameReader, CutsAStreamIntoMessagesWhateverTheChunking) {
    const QByteArray stream = frameOf(R"({"a":1})") + frameOf(R"({"b":2})");
    // The stream is 22 bytes, two frames of 11. Chunks of 1 and 3 split the length field itself;
    // with 5, the third chunk holds the last byte of the first frame and the whole length of the
    // second; the full size delivers both frames in one append.
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(5), stream.size()}) {
        FrameReader reader;
        QList<QJsonObject> messages;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(stream.mid(at, chunk));
            QJsonObject message;
            // The reader is drained after each append, because one append can complete more than
            // one message.
            FrameReader::Result result;
            while ((result = reader.next(&message)) == FrameReader::Result::message) messages << message;
            // An emptied buffer, as after the last frame, has to read as needMore too, not as an
            // error.
            ASSERT_EQ(result, FrameReader::Result::needMore);
        }
        ASSERT_EQ(messages.size(), 2) << chunk;
        EXPECT_EQ(messages[0].value("a").toInt(), 1);
        EXPECT_EQ(messages[1].value("b").toInt(), 2);
    }
}

TEST(FrameReader, MalformedFramesBreakTheReader) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // 64 * 1024 + 1 is the smallest length over the cap. Only the header is given, so the reader
    // has to refuse on the length alone instead of answering needMore and waiting for the payload.
    const Case cases[] = {
        {"empty frame", header(0)},
        {"announced over the cap, before any payload", header(64 * 1024 + 1)},
        {"announced far over the cap", header(0xffffffff)},
        {"not JSON", frameOf("hello")},
        {"a JSON array", frameOf("[1,2]")},
        {"a JSON text", frameOf("\"x\"")},
        {"garbage after the object", frameOf(R"({"a":1} x)")},
        {"invalid UTF-8", frameOf("{\"a\":\"\xff\"}")},
        {"a cut UTF-8 sequence", frameOf("{\"a\":\"\xc3\"}")},
    };
    for (const Case& c : cases) {
        FrameReader reader;
        reader.append(c.bytes);
        QJsonObject message;
        EXPECT_EQ(reader.next(&message), FrameReader::Result::malformed) << c.name;
        // It stays broken, whatever follows.
        reader.append(frameOf(R"({"a":1})"));
        EXPECT_EQ(reader.next(&message), FrameReader::Result::malformed) << c.name;
    }
}

TEST(FrameReader, APayloadOfExactlyTheCapIsAccepted) {
    const QByteArray prefix = R"({"a":")";
    const QByteArray suffix = R"("})";
    // The JSON around the text takes 6 + 2 = 8 bytes, so 65528 letters bring the payload to
    // exactly 65536. The four length bytes do not count towards the cap.
    const QByteArray payload = prefix + QByteArray(64 * 1024 - prefix.size() - suffix.size(), 'x') + suffix;
    ASSERT_EQ(payload.size(), 64 * 1024);
    FrameReader reader;
    reader.append(frameOf(payload));
    QJsonObject message;
    EXPECT_EQ(reader.next(&message), FrameReader::Result::message);

    // Here the text alone fills the cap and the JSON around it goes over. The sender answers with
    // an empty array instead of a frame that the reader would refuse.
    QJsonObject tooLarge{{"a", QString(64 * 1024, 'x')}};
    EXPECT_TRUE(HelperFrame::encode(tooLarge).isEmpty());
}

TEST(ClientMessage, ParsesOnlyWellFormedCalls) {
    struct Case {
        const char* json;
        bool valid;
    };
    // An id is a whole number from 1 to 9007199254740991, which is 2^53 - 1: above that a double,
    // which JSON numbers commonly pass through, no longer tells neighbouring integers apart. A
    // call has to carry exactly its own fields, so a missing one and an extra one are both
    // refused, and call names are case-sensitive.
    const Case cases[] = {
        {R"({"id":1,"call":"ping"})", true},
        {R"({"id":2,"call":"getVersion"})", true},
        {R"({"id":3,"call":"setProxy","host":"127.0.0.1","port":7890})", true},
        // Values are the service's to judge; only shapes are checked here.
        {R"({"id":3,"call":"setProxy","host":"-x","port":70000})", true},
        {R"({"id":4,"call":"clearProxy"})", true},
        {R"({"id":5,"call":"currentProxy"})", true},
        {R"({"id":6,"call":"prepareForRestart"})", true},
        {R"({"id":8,"call":"setProxyForService","service":"Wi-Fi","host":"127.0.0.1","port":7890})", true},
        {R"({"id":8,"call":"setProxyForService","host":"127.0.0.1","port":7890})", false},
        {R"({"id":8,"call":"setProxyForService","service":1,"host":"127.0.0.1","port":7890})", false},
        {R"({"id":8,"call":"setProxy","service":"Wi-Fi","host":"127.0.0.1","port":7890})", false},
        {R"({"id":9,"call":"clearLeftoverProxy","host":"127.0.0.1","port":2080})", true},
        {R"({"id":9,"call":"clearLeftoverProxy"})", false},
        {R"({"id":9,"call":"clearLeftoverProxy","host":"127.0.0.1","port":2080,"service":"Wi-Fi"})", false},
        {R"({"reply":7})", true},
        {R"({"id":9007199254740991,"call":"ping"})", true},
        {R"({"id":9007199254740992,"call":"ping"})", false},
        {R"({"id":0,"call":"ping"})", false},
        {R"({"id":-1,"call":"ping"})", false},
        {R"({"id":1.5,"call":"ping"})", false},
        {R"({"id":"1","call":"ping"})", false},
        {R"({"call":"ping"})", false},
        {R"({"id":1,"call":"reboot"})", false},
        {R"({"id":1,"call":"Ping"})", false},
        {R"({"id":1,"call":"ping","extra":true})", false},
        {R"({"id":1,"call":"setProxy","host":"127.0.0.1"})", false},
        {R"({"id":1,"call":"setProxy","host":"127.0.0.1","port":"7890"})", false},
        {R"({"id":1,"call":"setProxy","host":"127.0.0.1","port":7890.5})", false},
        {R"({"id":1,"call":"setProxy","host":"127.0.0.1","port":1e300})", false},
        {R"({"id":1,"call":"setProxy","host":1,"port":7890})", false},
        {R"({"id":1,"call":"setProxy","host":"h","port":1,"user":"x"})", false},
        {R"({"reply":7,"id":1})", false},
        {R"({"reply":0})", false},
        {R"({})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientMessage::parse(parseJson(c.json)).has_value(), c.valid) << c.json;

    // The table only tells accepted from refused; from here on the parsed fields are checked.
    const std::optional<ClientMessage> set =
        ClientMessage::parse(parseJson(R"({"id":3,"call":"setProxy","host":"127.0.0.1","port":7890})"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind, ClientMessage::Kind::setProxy);
    EXPECT_EQ(set->id, 3);
    EXPECT_EQ(set->host, "127.0.0.1");
    EXPECT_EQ(set->port, 7890);
    // What the client library sends is what the helper reads.
    const std::optional<ClientMessage> again = ClientMessage::parse(set->toJson());
    ASSERT_TRUE(again);
    // Comparing the JSON forms covers id, call, host and port at once.
    EXPECT_EQ(again->toJson(), set->toJson());

    const std::optional<ClientMessage> one = ClientMessage::parse(
        parseJson(R"({"id":8,"call":"setProxyForService","service":"Wi-Fi","host":"127.0.0.1","port":7890})"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->kind, ClientMessage::Kind::setProxyForService);
    EXPECT_EQ(one->service, "Wi-Fi");
    EXPECT_EQ(one->port, 7890);
    EXPECT_EQ(ClientMessage::parse(one->toJson())->toJson(), one->toJson());
    // The call for one service is answered by the same status reply as setProxy.
    EXPECT_TRUE(HelperMessage::parseReply(HelperMessage::statusReply(8, true, std::nullopt),
                                          ClientMessage::Kind::setProxyForService));
}

// The replies written out below carry an id and data but no call name, so parseReply has to be
// told which call was made and checks for the fields of that call.
TEST(HelperMessage, RepliesParseOnlyAgainstTheCallTheyAnswer) {
    using Kind = ClientMessage::Kind;
    const std::optional<HelperMessage> status =
        HelperMessage::parseReply(HelperMessage::statusReply(4, false, QString("boom")), Kind::setProxy);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->id, 4);
    EXPECT_FALSE(status->ok);
    EXPECT_EQ(status->error, "boom");

    // No proxy is a valid answer: the parse succeeds and only the host is empty, which differs
    // from a reply that fails to parse.
    const std::optional<HelperMessage> proxy =
        HelperMessage::parseReply(HelperMessage::proxyReply(5, std::nullopt, 0), Kind::currentProxy);
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(proxy->host);

    const std::optional<HelperMessage> version =
        HelperMessage::parseReply(HelperMessage::versionReply(2, "1.0.0", 1), Kind::getVersion);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->version, "1.0.0");
    EXPECT_EQ(version->protocolVersion, 1);

    // These two replies are well formed, but each is offered as the answer to a different call.
    EXPECT_FALSE(HelperMessage::parseReply(HelperMessage::pingReply(1, "1.0.0"), Kind::getVersion));
    EXPECT_FALSE(HelperMessage::parseReply(HelperMessage::doneReply(6, true), Kind::clearProxy));
    EXPECT_FALSE(HelperMessage::parseReply(parseJson(R"({"reply":4,"ok":"yes","error":null})"), Kind::setProxy));
    EXPECT_FALSE(HelperMessage::parseReply(parseJson(R"({"reply":4,"ok":true,"error":5})"), Kind::setProxy));

    const std::optional<HelperMessage> cleared =
        HelperMessage::parseReply(HelperMessage::clearedReply(9, {"Wi-Fi", "USB LAN"}), Kind::clearLeftoverProxy);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->cleared, (QStringList{"Wi-Fi", "USB LAN"}));
    // An empty list is a proper reply, saying that nothing was cleared. One element that is not
    // text spoils the whole reply, as the next check shows.
    EXPECT_TRUE(HelperMessage::parseReply(HelperMessage::clearedReply(9, {}), Kind::clearLeftoverProxy));
    EXPECT_FALSE(HelperMessage::parseReply(parseJson(R"({"reply":9,"cleared":[1]})"), Kind::clearLeftoverProxy));
    EXPECT_FALSE(HelperMessage::parseReply(parseJson(R"({"reply":9,"cleared":"Wi-Fi"})"), Kind::clearLeftoverProxy));
    EXPECT_FALSE(HelperMessage::parseReply(HelperMessage::doneReply(9, true), Kind::clearLeftoverProxy));

    // Calls also go from helper to client. Only a known call name yields the id, so
    // {"id":3,"call":"other"} gives none although its id is valid.
    EXPECT_EQ(HelperMessage::callbackId(HelperMessage::proxyTampered(3)), 3);
    EXPECT_FALSE(HelperMessage::callbackId(parseJson(R"({"id":3,"call":"other"})")));
}
