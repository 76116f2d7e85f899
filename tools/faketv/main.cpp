// The fake TV companion for `make run`: listens on a loopback address and
// prints the address and the verification code the TV would show.
#include "fake_tv.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption address("address", "Loopback address to listen on.", "address", "127.0.0.1");
    QCommandLineOption port("port", "Port to listen on.", "port", "19876");
    parser.addOption(address);
    parser.addOption(port);
    parser.process(app);

    const QHostAddress host(parser.value(address));
    if (!host.isLoopback()) {
        QTextStream(stderr) << "faketv: only a loopback address may be used\n";
        return 2;
    }
    FakeTv tv;
    if (tv.listen(host, static_cast<quint16>(parser.value(port).toUInt())) == 0) {
        QTextStream(stderr) << "faketv: cannot listen on " << host.toString() << ':' << parser.value(port) << '\n';
        return 1;
    }
    QTextStream(stdout) << "faketv: listening on " << host.toString() << ':' << tv.port() << ", code "
                        << tv.verificationCode() << Qt::endl;
    return app.exec();
}
