#include "fake_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption("port", "Port to listen on (0 picks one).", "port", "0");
    parser.addOption(portOption);
    parser.process(app);

    FakeService service;
    const quint16 port = service.listen(parser.value(portOption).toUShort());
    if (port == 0) {
        std::fprintf(stderr, "fakeservice: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("fakeservice listening on 127.0.0.1:%u\n", port);
    std::fflush(stdout);
    return app.exec();
}
