/*
 * Checks how a device request is signed: first the exact text that goes under the signature, then
 * the headers made from it. The second test takes the nonce and the timestamp back out, rebuilds
 * that text and computes the HMAC itself with FakeCrypto, so it passes only when both sides join
 * the same seven values in the same order.
 */
#include "api/device_request_signing.h"
#include "api/envelope_crypto.h"
#include "fake_crypto.h"
#include "support/fake_time.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(DeviceRequestSigningTest, TheCanonicalRequestIsSevenLinesWithoutATrailingLineFeed) {
    // The empty query keeps its line, hence the two line feeds in a row after the path: six line
    // feeds part seven lines.
    EXPECT_EQ(deviceCanonicalRequest("/api/v1/app/user/info", "", "ab", "1741356309", "00ff", "2"),
              QByteArray("POST\n/api/v1/app/user/info\n\nab\n1741356309\n00ff\n2"));
}

TEST(DeviceRequestSigningTest, HeadersCarryAnHmacTheServiceSideRecomputes) {
    ScopedFakeTime time;
    const EnvelopeCrypto crypto;
    // The keys are out of order and one value is not ASCII, so a body parsed and written anew
    // before hashing could give another digest than these bytes.
    const QByteArray body = R"({"b":"中","a":1})";
    const HttpHeaders headers =
        signDeviceRequest("a=1&b=2", crypto, "dev-7", "s3cr\u00e9t", "/api/v1/app/user/info", body, 7);

    QStringList names;
    for (const auto& entry : headers.entries()) names.append(entry.first);
    EXPECT_EQ(names, QStringList({"X-Device-Id", "X-Device-Sig", "X-Device-Nonce", "X-Device-Timestamp",
                                  "X-Device-SecretVer"}));
    EXPECT_EQ(headers.value(u"X-Device-Id"), "dev-7");
    EXPECT_EQ(headers.value(u"X-Device-Timestamp"), QString::number(time->epochSeconds()));
    EXPECT_EQ(headers.value(u"X-Device-SecretVer"), "7");
    const QString nonce = *headers.value(u"X-Device-Nonce");
    const QString signature = *headers.value(u"X-Device-Sig");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(nonce).hasMatch()) << nonce.toStdString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(signature).hasMatch()) << signature.toStdString();

    // Built by hand: the service's view of the same request.
    const QByteArray canonical = "POST\n/api/v1/app/user/info\na=1&b=2\n" + FakeCrypto::sha256(body).toHex() + "\n" +
                                 QByteArray::number(time->epochSeconds()) + "\n" + nonce.toLatin1() + "\n7";
    // The key is the secret in UTF-8: its é counts as two bytes, and a Latin-1 key would give
    // another signature.
    EXPECT_EQ(signature.toLatin1(), FakeCrypto::hmacSha256(QString("s3cr\u00e9t").toUtf8(), canonical).toHex());

    // Every signature has a nonce of its own.
    const HttpHeaders again = signDeviceRequest("", crypto, "dev-7", "s", "/api/v1/app/user/info", "{}", 7);
    EXPECT_NE(again.value(u"X-Device-Nonce"), nonce);
    const QByteArray empty = "POST\n/api/v1/app/user/info\n\n" + FakeCrypto::sha256("{}").toHex() + "\n" +
                             QByteArray::number(time->epochSeconds()) + "\n" +
                             again.value(u"X-Device-Nonce")->toLatin1() + "\n7";
    EXPECT_EQ(again.value(u"X-Device-Sig")->toLatin1(), FakeCrypto::hmacSha256("s", empty).toHex());
}

}  // namespace
