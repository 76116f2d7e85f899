#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class NativeHost;
class QLocalServer;
class QLocalSocket;

// The client's links on Linux. The desktop starts `veskvpn <link>` for a
// link of the client's scheme (the .desktop file's x-scheme-handler); the
// link that started the process answers "getInitialLink" on
// "vesk/deep_links", later ones go out on "vesk/deep_links/events".
// One instance: the running client listens on a local socket in the
// application-support directory, and a second start hands its link over
// there (or, without one, asks the running client to show its window) and
// ends. The socket takes only this user (its mode and the peer's
// SO_PEERCRED) and one line of at most 4 KiB holding a link of the scheme or
// the show request; anything else is closed unread.
class DeepLinkHandOver : public QObject {
    Q_OBJECT

public:
    static constexpr char kSocketName[] = "deep-link.sock";
    static constexpr qsizetype kMaxLine = 4096;
    // The line of a second start without a link.
    static constexpr char kShowRequest[] = "show";

    DeepLinkHandOver(QString scheme, std::optional<QString> initialLink, QObject* parent = nullptr);
    ~DeepLinkHandOver() override;

    // The socket's path: "deep-link.sock" in the application-support
    // directory; empty without one.
    static QString socketPath();
    // The first argument that is a link of `scheme` and fits in a line.
    static std::optional<QString> linkFromArguments(const QStringList& arguments, const QString& scheme);
    // A link of `scheme`: a valid URL of that scheme, at most 4 KiB, no control character.
    static bool isLinkOfScheme(const QString& text, const QString& scheme);
    // Hands the link to a client listening at `path`; false when none answers.
    static bool sendToRunning(const QString& path, const QString& link);
    // A second start: its link, or the show request without one.
    static bool handOver(const QString& path, const std::optional<QString>& link);

    // Listens at `path`, unless a client already listens there. False when
    // it cannot (the reason in errorString()).
    bool listen(const QString& path);
    QString errorString() const { return m_error; }
    bool isListening() const;

    // Answers "getInitialLink" and pushes later links on the event channel;
    // links that arrive before the client listens wait for it.
    void registerOn(NativeHost& host);

signals:
    void linkReceived(const QString& link);
    // A second start without a link.
    void showRequested();

private:
    void onConnection();
    void onReadable(QLocalSocket* socket);
    void deliver(const QString& link);

    QString m_scheme;
    std::optional<QString> m_initialLink;
    QLocalServer* m_server;
    QString m_error;
    NativeHost* m_host = nullptr;
    QStringList m_waiting;
};
