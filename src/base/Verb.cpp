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
    for (Verb& v : table())
        if (v.name == verb.name) {
            v = std::move(verb);
            return;
        }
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

void writeLine(std::FILE* f, const QString& line) {
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}

int usageError(std::FILE* err, const QString& verb, const QString& message) {
    writeLine(err, message);
    writeLine(err, QStringLiteral("Try 'xcbm %1 --help'.").arg(verb));
    return kUsage;
}

int parseVerb(QCommandLineParser& p, const QStringList& args, std::FILE* out, std::FILE* err, int positionals) {
    p.addHelpOption();
    const QString verb = args.value(0);
    if (!p.parse(args))
        return usageError(err, verb, p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        const QByteArray h = p.helpText().toUtf8();
        std::fwrite(h.constData(), 1, static_cast<size_t>(h.size()), out);
        return kOk;
    }
    if (positionals >= 0 && p.positionalArguments().size() > positionals)
        return usageError(err, verb,
                          QStringLiteral("unexpected argument: ") + p.positionalArguments().value(positionals));
    if (positionals >= 0 && p.positionalArguments().size() < positionals)
        return usageError(err, verb, QStringLiteral("missing argument"));
    return -1;
}

} // namespace cli
