/*
 * Command line front end of CodeSigner: it parses the options, picks keygen or sign by the first
 * positional argument and the number of them, and turns a failed call into a message on stderr and
 * exit code 1. Input that fits neither form gets the usage text, also with exit code 1.
 */
#include "code_signer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "vesk-codesign: %s\n", message.toLocal8Bit().constData());
    return 1;
}

}  // namespace

// vesk-codesign keygen <private.pem> <public.pem>
// vesk-codesign sign --key <private.pem> --identifier <id> --team <team> <executable>
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption key("key", "Private key (PEM).", "file");
    const QCommandLineOption identifier("identifier", "Signing identifier.", "id");
    const QCommandLineOption team("team", "Team identifier.", "team");
    parser.addOptions({key, identifier, team});
    parser.addPositionalArgument("command", "keygen or sign");
    // parse(), unlike process(), returns instead of ending the program, so its errors leave
    // through fail() too.
    if (!parser.parse(QCoreApplication::arguments())) return fail(parser.errorText());
    const QStringList positional = parser.positionalArguments();
    QString error;
    if (positional.size() == 3 && positional[0] == QLatin1String("keygen")) {
        if (!CodeSigner::generateKeys(positional[1], positional[2], &error)) return fail(error);
        return 0;
    }
    // isSet() only shows that an option was given; sign() itself checks how identifier and team
    // are formed.
    if (positional.size() == 2 && positional[0] == QLatin1String("sign") && parser.isSet(key) &&
        parser.isSet(identifier) && parser.isSet(team)) {
        if (!CodeSigner::sign(positional[1], parser.value(key), parser.value(identifier), parser.value(team), &error))
            return fail(error);
        return 0;
    }
    return fail(
        "usage: vesk-codesign keygen <private.pem> <public.pem> | "
        "sign --key <private.pem> --identifier <id> --team <team> <executable>");
}
