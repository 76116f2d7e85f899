/*
 * Checks the contract of an event channel between a native side that emits and a client that
 * listens. Events, errors and the end of the stream pass only while the client listens; what is
 * emitted at other times is dropped, not kept for later. The fake host plays the native side by
 * channel name, and the last test uses a bare channel to watch its listen and cancel hooks.
 */
#include "platform/event_channel.h"
#include "platform/native_host.h"
#include "support/fake_native_host.h"

#include <gtest/gtest.h>

namespace {

// What a client listening on one channel has received, in order.
class Listener {
public:
    // Errors are written as "code: message" and the end as "<end>", so one list shows the order
    // across all three signals. The connections have no context object, so the listener must live
    // until the last event.
    explicit Listener(EventChannel& channel) {
        QObject::connect(&channel, &EventChannel::received, [this](const QVariant& v) { m_seen << v.toString(); });
        QObject::connect(&channel, &EventChannel::error,
                         [this](const QString& code, const QString& message) { m_seen << code + ": " + message; });
        QObject::connect(&channel, &EventChannel::ended, [this] { m_seen << "<end>"; });
    }
    const QStringList& seen() const { return m_seen; }

private:
    QStringList m_seen;
};

}  // namespace

TEST(EventChannelTest, EventsReachTheListenerOnlyBetweenListenAndCancel) {
    FakeNativeHost host;
    EventChannel& status = host.eventChannel(NativeHost::kAppleVpnStatusChannel);
    Listener client(status);

    // Emitted before listen(), so it must not turn up in the list, not even once listening begins.
    host.emitEvent(NativeHost::kAppleVpnStatusChannel, "disconnected");
    EXPECT_FALSE(host.isListening(NativeHost::kAppleVpnStatusChannel));
    status.listen();
    EXPECT_TRUE(host.isListening(NativeHost::kAppleVpnStatusChannel));
    host.emitEvent(NativeHost::kAppleVpnStatusChannel, "connecting");
    host.emitEvent(NativeHost::kAppleVpnStatusChannel, "connected");
    // Another channel's events are not this listener's.
    host.eventChannel(NativeHost::kAppleVpnSysexChannel).listen();
    host.emitEvent(NativeHost::kAppleVpnSysexChannel, "approved");
    status.cancel();
    EXPECT_FALSE(host.isListening(NativeHost::kAppleVpnStatusChannel));
    host.emitEvent(NativeHost::kAppleVpnStatusChannel, "disconnecting");

    // Neither the status before listening, nor the one after cancel(), nor the other channel's
    // event is here.
    EXPECT_EQ(client.seen(), QStringList({"connecting", "connected"}));
}

TEST(EventChannelTest, ErrorsCarryCodeAndMessageAndTheStreamGoesOnUntilItEnds) {
    FakeNativeHost host;
    EventChannel& status = host.eventChannel(NativeHost::kAppleVpnStatusChannel);
    Listener client(status);
    host.emitError(NativeHost::kAppleVpnStatusChannel, "EARLY", "nobody listens");
    status.listen();

    host.emitError(NativeHost::kAppleVpnStatusChannel, "TUNNEL_FAILED", "handshake refused");
    host.emitEvent(NativeHost::kAppleVpnStatusChannel, "reasserting");
    host.emitEnd(NativeHost::kAppleVpnStatusChannel);
    // The end of the stream also ends the listening, without a cancel() from the client.
    EXPECT_FALSE(status.isListening());
    host.emitEvent(NativeHost::kAppleVpnStatusChannel, "after end");

    EXPECT_EQ(client.seen(), QStringList({"TUNNEL_FAILED: handshake refused", "reasserting", "<end>"}));
}

TEST(EventChannelTest, TheNativeSideHearsOfEachListenAndCancelOnce) {
    EventChannel channel(NativeHost::kDeviceRegionChannel);
    QStringList hooks;
    channel.setOnListen([&hooks] { hooks << "listen"; });
    channel.setOnCancel([&hooks] { hooks << "cancel"; });

    // Cancelling with no listener does nothing. Of the calls that follow, the second listen and
    // the second cancel are repeats and stay silent too, which leaves listen, cancel, listen.
    channel.cancel();
    channel.listen();
    channel.listen();
    channel.cancel();
    channel.cancel();
    channel.listen();
    // The native side ending the stream is not a cancel by the client.
    channel.end();

    EXPECT_EQ(hooks, QStringList({"listen", "cancel", "listen"}));
    EXPECT_EQ(channel.name(), "vesk/device_region");
}
