/*
 * Tests how a signed manifest beside a program is parsed, verified and used to decide on a running
 * process. Parsing is tried on one well-formed text and on broken ones; the fixture's signing kit
 * then makes keys, manifests and client copies in a temporary directory, which the later tests
 * start as real processes and present to the check by pid, by pidfd and by connected socket. A key
 * has to exist before something is signed with it, and the directory has to outlive the kit.
 */
#include "code_manifest.h"
#include "helper_test_env.h"
#include "team_key.h"
#include "trusted_client_check.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array instead of a failure here, so callers have to
// assert on what they make of the bytes.
QByteArray readFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

class CodeManifestTest : public ::testing::Test {
protected:
    // Two key pairs: "team" signs, while "other" is just as well formed but signs nothing, so a
    // refusal under it comes from the mismatch and not from a bad key. A fatal failure here keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_kit.makeKey("team");
        m_kit.makeKey("other");
    }

    // Declared before the kit because members are initialised in this order and the kit takes the
    // directory's path; destruction runs the other way round, so the files go last.
    QTemporaryDir m_dir;
    SigningKit m_kit{m_dir.path()};
};

// Well formed is enough here: parse() is given no key, so it cannot tell that this filler
// signature belongs to nobody.
const char kValidManifest[] = R"({"identifier":"com.veskvpn.veskvpn","team":"Q7ZT2M9KXD","size":4096,
    "sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
    "signature":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="})";

}  // namespace

TEST(CodeManifest, ParsesOnlyStrictlyFormedManifests) {
    ASSERT_TRUE(CodeManifest::parse(kValidManifest));
    EXPECT_EQ(CodeManifest::parse(kValidManifest)->size, 4096);
    const QByteArray valid = kValidManifest;
    struct Case {
        const char* name;
        QByteArray json;
    };
    // Each case edits a fresh copy of the valid text. A pattern that matched nothing would leave
    // the copy valid and fail the test, so a stale pattern cannot pass unnoticed. The short digest
    // has 63 digits instead of 64, the short signature loses four characters and stays proper
    // base64, and 9007199254740993 is 2^53 + 1, which a double cannot hold exactly.
    const Case cases[] = {
        {"extra member", QByteArray(valid).replace("\"team\"", "\"x\":1,\"team\"")},
        {"missing member", QByteArray(valid).replace("\"team\":\"Q7ZT2M9KXD\",", "")},
        {"upper-case digest", QByteArray(valid).replace("abcdef0123456789abcdef\",", "ABCDEF0123456789abcdef\",")},
        {"short digest", QByteArray(valid).replace("0123456789abcdef\",", "0123456789abcde\",")},
        {"identifier with a blank", QByteArray(valid).replace("com.veskvpn.veskvpn", "com.veskvpn veskvpn")},
        {"team with a point", QByteArray(valid).replace("Q7ZT2M9KXD", "Q7ZT.M9KXD")},
        {"signature not base64", QByteArray(valid).replace("AAAA==", "AA!A==")},
        {"signature too short", QByteArray(valid).replace("AAAAAAAA==", "AAAA==")},
        {"number for a text", QByteArray(valid).replace("\"Q7ZT2M9KXD\"", "7")},
        {"no size", QByteArray(valid).replace("\"size\":4096,", "")},
        {"size as a text", QByteArray(valid).replace("4096", "\"4096\"")},
        {"negative size", QByteArray(valid).replace("4096", "-1")},
        {"fractional size", QByteArray(valid).replace("4096", "4096.5")},
        {"size beyond 2^53", QByteArray(valid).replace("4096", "9007199254740993")},
        {"not JSON", "nope"},
    };
    for (const Case& c : cases) EXPECT_FALSE(CodeManifest::parse(c.json)) << c.name;
}

TEST_F(CodeManifestTest, TheSigningToolsManifestVerifiesOnlyUnderItsOwnKey) {
    const QString program = m_dir.path() + "/program";
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/true\n");
    // Closed before signing, so that the buffered bytes are on disk when the kit reads the
    // program.
    file.close();
    ASSERT_TRUE(m_kit.sign(program, "team", "com.veskvpn.veskvpn", "Q7ZT2M9KXD"));

    const std::optional<CodeManifest> manifest = CodeManifest::parse(readFile(program + ".manifest"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->identifier, "com.veskvpn.veskvpn");
    EXPECT_EQ(manifest->team, "Q7ZT2M9KXD");
    // Two bytes for "#!", nine for "/bin/true" and one for the newline.
    EXPECT_EQ(manifest->size, 12);
    // SHA-256 of "#!/bin/true\n".
    const int fd = open(program.toUtf8().constData(), O_RDONLY);
    EXPECT_EQ(manifest->sha256, TrustedClientCheck::sha256OfFile(fd));
    close(fd);

    const std::optional<TeamKey> team = TeamKey::load(m_kit.publicKey("team"));
    const std::optional<TeamKey> other = TeamKey::load(m_kit.publicKey("other"));
    // Both keys must have loaded, or the refusal by the other one below would prove nothing.
    ASSERT_TRUE(team && other);
    EXPECT_TRUE(team->verify(manifest->signedBytes(), manifest->signature));
    EXPECT_FALSE(other->verify(manifest->signedBytes(), manifest->signature));
    // The signature is kept while one field changes, which shows that signedBytes() covers the
    // identifier.
    CodeManifest changed = *manifest;
    changed.identifier = "com.veskvpn.veskvpn.PacketTunnel";
    EXPECT_FALSE(team->verify(changed.signedBytes(), changed.signature));
    // The size is signed too: a manifest cannot be stretched over a larger file.
    CodeManifest resized = *manifest;
    // 4 GiB, or 4294967296; the product is computed in qint64 because it would overflow an int.
    resized.size = 4 * (qint64(1) << 30);
    EXPECT_FALSE(team->verify(resized.signedBytes(), resized.signature));
}

TEST_F(CodeManifestTest, TeamKeysAreEd25519PublicKeysOnly) {
    EXPECT_FALSE(TeamKey::load(m_dir.path() + "/missing.pub"));
    // The PEM frame is intact, but its body decodes to three bytes, too few for a key.
    EXPECT_FALSE(TeamKey::fromPem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
    // The private half is no team key.
    EXPECT_FALSE(TeamKey::load(m_dir.path() + "/team.key"));
    // The kit must leave the private key unreadable to group and others.
    EXPECT_EQ(QFile::permissions(m_dir.path() + "/team.key") & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(Sha256OfFile, MatchesTheKnownDigestOfAbc) {
    QTemporaryDir dir;
    QFile file(dir.path() + "/abc");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    const int fd = open(file.fileName().toUtf8().constData(), O_RDONLY);
    EXPECT_EQ(TrustedClientCheck::sha256OfFile(fd), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Bounded: more bytes than expected are not read to the end.
    for (const auto& [limit, digest] : std::initializer_list<std::pair<qint64, std::optional<QString>>>{
             {3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}, {2, std::nullopt}}) {
        // Rewound so that each round hashes from the first byte, wherever the call before left the
        // offset.
        lseek(fd, 0, SEEK_SET);
        // The limit is inclusive: three bytes under a limit of 3 give the whole digest, under a
        // limit of 2 they give none, not the digest of "ab".
        EXPECT_EQ(TrustedClientCheck::sha256OfFile(fd, limit), digest) << limit;
    }
    // Stopped, it reads nothing more and gives no digest.
    const std::atomic<bool> stopped{true};
    lseek(fd, 0, SEEK_SET);
    // No limit is passed, so the flag, set before the call, is the one reason left for an empty
    // result.
    EXPECT_EQ(TrustedClientCheck::sha256OfFile(fd, std::nullopt, &stopped), std::nullopt);
    close(fd);
}

TEST_F(CodeManifestTest, AStoppedCheckAdmitsNotEvenTheSignedClient) {
    const std::optional<TeamKey> key = TeamKey::load(m_kit.publicKey("team"));
    ASSERT_TRUE(key);
    const TrustedClientCheck check(*key);
    QProcess process;
    process.start(m_kit.clientCopy("signed-client", QString("team")), {"--socket", m_dir.path() + "/none"});
    // Once this returns the exec has succeeded, so the pid stands for the client copy and no
    // longer for a fork of the test.
    ASSERT_TRUE(process.waitForStarted());
    const pid_t pid = pid_t(process.processId());
    // The baseline: with -1 for the pidfd the same process is accepted, so the refusal below can
    // only come from stop().
    EXPECT_TRUE(check.isTrustedProcess(pid, -1));
    check.stop();
    EXPECT_FALSE(check.isTrustedProcess(pid, -1));
    process.kill();
    process.waitForFinished();
}

TEST_F(CodeManifestTest, ProcessesAreCheckedBoundToAPidfdOrToTheirStartTime) {
    const std::optional<TeamKey> key = TeamKey::load(m_kit.publicKey("team"));
    ASSERT_TRUE(key);
    const TrustedClientCheck check(*key);

    // Nothing is read for a pid that cannot be a peer.
    for (const pid_t pid : {0, -1, -4242}) EXPECT_FALSE(check.isTrustedProcess(pid, -1)) << pid;

    const QString signedClient = m_kit.clientCopy("signed-client", QString("team"));
    const QString unsignedClient = m_kit.clientCopy("unsigned-client");
    for (const QString& program : {signedClient, unsignedClient}) {
        QProcess process;
        process.start(program, {"--socket", m_dir.path() + "/none"});
        ASSERT_TRUE(process.waitForStarted());
        const pid_t pid = pid_t(process.processId());
        const bool expected = program == signedClient;
        EXPECT_EQ(check.isTrustedProcess(pid, -1), expected) << program.toStdString();
        // Called by its number, which needs no wrapper in the C library.
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(pidfd, 0);
        EXPECT_EQ(check.isTrustedProcess(pid, pidfd), expected) << program.toStdString();
        // A pidfd of another process does not vouch for this pid.
        const int ownPidfd = int(syscall(SYS_pidfd_open, getpid(), 0));
        // The test's own pidfd is valid and its process alive; it merely belongs to another pid.
        EXPECT_FALSE(check.isTrustedProcess(pid, ownPidfd));
        close(ownPidfd);
        process.kill();
        process.waitForFinished();
        // Once the process is gone its pidfd admits nothing.
        EXPECT_FALSE(check.isTrustedProcess(pid, pidfd));
        // Closed after the last check, since a closed number could be handed out again for
        // something else.
        close(pidfd);
    }
}

TEST_F(CodeManifestTest, AnAdmittedPeerCarriesAPidfdOfTheProcessThatConnectedWithOrWithoutPeerPidfds) {
    const std::optional<TeamKey> key = TeamKey::load(m_kit.publicKey("team"));
    ASSERT_TRUE(key);
    QLocalServer server;
    ASSERT_TRUE(server.listen(m_dir.path() + "/check.sock"));
    const QString signedClient = m_kit.clientCopy("signed-client", QString("team"));
    const QString unsignedClient = m_kit.clientCopy("unsigned-client");
    for (const bool peerPidfd : {true, false}) {
        for (const QString& program : {signedClient, unsignedClient}) {
            const std::string name = program.toStdString() + (peerPidfd ? " (peer pidfd)" : " (pidfd_open)");
            QProcess process;
            process.start(program, {"--socket", server.fullServerName()});
            ASSERT_TRUE(process.waitForStarted());
            process.write("t1 probe\n");
            process.waitForBytesWritten(5000);
            ASSERT_TRUE(server.waitForNewConnection(5000)) << name;
            QLocalSocket* socket = server.nextPendingConnection();
            // A new check for each round, because the setting on the next line changes how it
            // obtains the pidfd.
            TrustedClientCheck check(*key);
            check.setUsePeerPidfd(peerPidfd);
            // admit() gets nothing but the descriptor, so the pid compared below must have come
            // from the socket itself.
            const std::optional<TrustedPeer> peer = check.admit(int(socket->socketDescriptor()));
            EXPECT_EQ(peer.has_value(), program == signedClient) << name;
            if (peer) {
                EXPECT_EQ(peer->pid, pid_t(process.processId())) << name;
                EXPECT_TRUE(peer->isAlive()) << name;
            }
            process.kill();
            // Waiting reaps the child, which frees its pid for reuse while the peer still holds
            // the pidfd.
            process.waitForFinished();
            // The pidfd outlives the process and tells it is gone, whoever takes its pid next.
            if (peer) {
                EXPECT_FALSE(peer->isAlive()) << name;
            }
            delete socket;
        }
    }
}
