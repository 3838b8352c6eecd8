#include "base/Verb.h"

#include <QCommandLineParser>
#include <cstdio>

namespace cli {

namespace {

std::vector<Verb>& table() {
    static std::vector<Verb> v;
    return v;
}

void err(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stderr);
    std::fputc('\n', stderr);
}

} // namespace

void add(Verb verb) {
    table().push_back(std::move(verb));
}

const std::vector<Verb>& verbs() {
    return table();
}

int usageError(const QString& message) {
    err(message);
    err(QStringLiteral("Try 'xcbm --help'."));
    return kUsage;
}

int parseOptions(QCommandLineParser& p, const QStringList& args) {
    p.addHelpOption();
    if (!p.parse(args))
        return usageError(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(p.helpText().toUtf8().constData(), stdout);
        return -1;
    }
    if (!p.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());
    return kOk;
}

} // namespace cli
