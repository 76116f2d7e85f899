// Writes the key-value store of the directory given as its argument in an
// endless loop, one persisted write per round, so a test can kill it at any
// moment. Prints "ready" once the first round is on disk.
#include "core/local_storage.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// The payload of one round: a map whose blob is one letter repeated, so a
// reader can tell a whole round from a mix of two.
WireJson payload(int round) {
    return WireJson{{"round", round}, {"blob", QString(400'000, QChar(char16_t(u'a' + round % 26)))}};
}

QCoro::Task<> writeForever(LocalStorage* storage) {
    for (int round = 0;; ++round) {
        co_await storage->write(QStringLiteral("payload"), payload(round));
        if (round == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(QString::fromLocal8Bit(argv[1]));
    QCoro::Task<> writer = writeForever(storage.get());
    return app.exec();
}
