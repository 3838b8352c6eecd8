/*
 * Keeps the table of verbs and gives them one way to parse options, print help and word their
 * usage errors in Chinese. parseVerb turns the arguments into either an exit status or -1, after
 * which a verb tests its values with functions such as wholeNumber or code, each paired with a
 * function that words the refusal. Usage errors and help look the verb up in the table for its
 * synopsis, so a verb has to be added first. The table, the undecodable arguments and the prepare
 * hook are process-wide and unlocked: set them before verbs run.
 */
#include "base/Verb.h"

#include "base/Text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTranslator>
#include <cstdio>

namespace cli {

namespace {

// Built on first use, so add() works whatever the order in which static objects start. A later
// add() may move the elements, so a pointer to one Verb must not be kept.
std::vector<Verb>& table() {
    static std::vector<Verb> v;
    return v;
}

QStringList& undecodableRef() {
    static QStringList args;
    return args;
}

std::function<bool(std::FILE*)>& prepareRef() {
    static std::function<bool(std::FILE*)> f;
    return f;
}

// The synopsis of a verb: what follows "xcbm VERB" in its usage errors, its help and the list.
QString synopsisOf(const QString& verb) {
    for (const Verb& v : table())
        if (v.name == verb)
            return v.synopsis;
    // A verb not in the table has no synopsis; the callers then drop the space that would precede
    // it.
    return {};
}

// The parser's own errors, said in Chinese; they name the option as it was typed.
QString parserError(const QCommandLineParser& p) {
    // The parser reports unknown names without their dashes, so they are put back by length: "x"
    // is shown as "-x", "foo" as "--foo".
    const QStringList unknown = p.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.first();
        return QStringLiteral("未知的选项：%1")
            .arg((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    // These patterns follow Qt's English sentences. Should the wording differ, neither matches and
    // the last line shows Qt's text as it is.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    const QString text = p.errorText();
    if (const QRegularExpressionMatch m = missing.match(text); m.hasMatch())
        return QStringLiteral("选项 %1 缺少取值").arg(m.captured(1));
    if (const QRegularExpressionMatch m = unexpected.match(text); m.hasMatch())
        return QStringLiteral("选项 %1 不带取值").arg(m.captured(1));
    return QStringLiteral("选项有误：") + text;
}

// The parser's own words in a help text (Qt's translations do not reach a verb, and the operator
// reads Chinese whatever the locale).
class HelpWords : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        // A null result tells Qt that this translator has no entry, and the source text is used
        // unless another one does.
        if (qstrcmp(context, "QCommandLineParser") != 0)
            return {};
        static const struct {
            const char* source;
            const char* text;
        } kWords[] = {{"Usage: %1", "用法：%1"},
                      {"Options:", "选项："},
                      {"Arguments:", "参数："},
                      {"[options]", "[选项]"},
                      {"Displays help on commandline options.", "显示本帮助。"},
                      {"Displays version information.", "显示版本信息。"}};
        for (const auto& w : kWords)
            if (qstrcmp(source, w.source) == 0)
                return QString::fromUtf8(w.text);
        return {};
    }
    // The base class counts a translator without a loaded file as empty, and installTranslator()
    // returns false for such a one; parseVerb would then never remove it and leave Qt a pointer to
    // a dead local.
    bool isEmpty() const override { return false; }
};

QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

void add(Verb verb) {
    for (Verb& v : table())
        if (v.name == verb.name) {
            // Assigned in place, so the replacing verb keeps the position of the old one in the
            // list.
            v = std::move(verb);
            return;
        }
    table().push_back(std::move(verb));
}

const std::vector<Verb>& verbs() {
    return table();
}

void setPrepare(std::function<bool(std::FILE* err)> prepare) {
    prepareRef() = std::move(prepare);
}

void setUndecodable(const QStringList& arguments) {
    undecodableRef() = arguments;
}

bool undecodable(const QString& value) {
    // Invalid bytes turn into U+FFFD, so a value without it needs no search. One that has it is
    // refused only if it matches a recorded argument: a U+FFFD typed as valid UTF-8 passes.
    if (!value.contains(QChar::ReplacementCharacter))
        return false;
    // Both spellings are covered: "--name" followed by the value leaves the value as a whole
    // argument, "--name=value" leaves it after the equals sign.
    for (const QString& a : undecodableRef())
        if (a == value || a.endsWith(QLatin1Char('=') + value))
            return true;
    return false;
}

QString notUtf8(const QString& what) {
    return QStringLiteral("%1不是 UTF-8 编码的文字（请检查终端或脚本的编码）").arg(what);
}

bool prepare(std::FILE* err) {
    // With no hook set there is nothing to prepare, and that counts as success.
    return !prepareRef() || prepareRef()(err);
}

bool asksForHelp(const QStringList& args) {
    // Starts at 1 because args[0] is the verb's own name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("--help-all"))
            return true;
    }
    return false;
}

void writeLine(std::FILE* f, const QString& line) {
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}

int usageError(const QString& message) {
    writeLine(stderr, QStringLiteral("xcbm：") + message);
    writeLine(stderr, QStringLiteral("用法：xcbm [--home DIR] [--demo | 命令 [选项]]"));
    writeLine(stderr, QStringLiteral("详见 xcbm --help。"));
    return kUsage;
}

int usageError(std::FILE* err, const QString& verb, const QString& message) {
    writeLine(err, QStringLiteral("xcbm %1：%2").arg(verb, message));
    const QString synopsis = synopsisOf(verb);
    writeLine(err,
              QStringLiteral("用法：xcbm ") + verb + (synopsis.isEmpty() ? QString() : QLatin1Char(' ') + synopsis));
    writeLine(err, QStringLiteral("详见 xcbm %1 --help。").arg(verb));
    return kUsage;
}

int parseVerb(QCommandLineParser& p, const QStringList& args, std::FILE* out, std::FILE* err, int positionals) {
    // Qt's own help option brings --help-all, which the parser then takes as an ordinary option and
    // the verb ran; a help request is found before parsing, whatever option it follows.
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助。")});
    const QString verb = args.value(0);
    const bool help = asksForHelp(args);
    // A help request skips parsing, so help is shown even beside an unknown option or one that
    // lacks its value.
    if (!help && !p.parse(args))
        return usageError(err, verb, parserError(p));
    if (help) {
        HelpWords words;
        // Installed just for the helpText() call. The translator is a local object, so it has to
        // be removed again before this block ends.
        const bool installed = QCoreApplication::instance() && QCoreApplication::installTranslator(&words);
        QString text = p.helpText();
        if (installed)
            QCoreApplication::removeTranslator(&words);
        // The usage line is the verb's synopsis, as its usage errors and the list of verbs give it.
        const QString synopsis = synopsisOf(verb);
        // Only the first line is replaced, and only when it begins with the translated word;
        // otherwise Qt's own usage line stays.
        if (const qsizetype end = text.indexOf(QLatin1Char('\n')); end > 0 && text.startsWith(QStringLiteral("用法：")))
            text.replace(0, end,
                         QStringLiteral("用法：xcbm ") + verb +
                             (synopsis.isEmpty() ? QString() : QLatin1Char(' ') + synopsis));
        const QByteArray h = text.toUtf8();
        std::fwrite(h.constData(), 1, static_cast<size_t>(h.size()), out);
        std::fflush(out);
        return kOk;
    }
    // A second value would silently replace the first; an empty one is an unset variable.
    QHash<QString, int> seen;
    // optionNames() holds a name once for each time it was typed, so "--class 1 --class 2" brings
    // "class" to 2 here.
    for (const QString& name : p.optionNames()) {
        if (++seen[name] == 2)
            return usageError(err, verb, QStringLiteral("选项 %1 给出了不止一次").arg(dashed(name)));
        // An option that takes no value has an empty list here and passes.
        for (const QString& v : p.values(name))
            if (v.trimmed().isEmpty())
                return usageError(err, verb, QStringLiteral("选项 %1 的取值为空").arg(dashed(name)));
    }
    // Bytes that are not UTF-8 would be stored as "�" in place of the name or code meant.
    for (const QString& name : p.optionNames())
        for (const QString& v : p.values(name))
            if (undecodable(v))
                return usageError(err, verb, notUtf8(QStringLiteral("选项 %1 的取值").arg(dashed(name))));
    const QStringList pos = p.positionalArguments();
    for (const QString& a : pos) {
        if (a.trimmed().isEmpty())
            return usageError(err, verb, QStringLiteral("参数为空"));
        if (undecodable(a))
            return usageError(err, verb, notUtf8(QStringLiteral("参数“%1”").arg(a)));
    }
    // The first argument too many sits at index positionals: with 1 allowed and "a b" given, "b"
    // is named. A negative count skips both tests and leaves the number to the verb.
    if (positionals >= 0 && pos.size() > positionals)
        return usageError(err, verb, unexpectedArgument(pos.value(positionals)));
    if (positionals >= 0 && pos.size() < positionals)
        return usageError(err, verb, QStringLiteral("缺少参数"));
    // Below every exit status, so callers can test for status >= 0 to leave.
    return -1;
}

std::optional<long long> wholeNumber(const QString& text, long long low, long long high) {
    // Digits only (a sign first): toLongLong alone would take "0x10" nowhere but "1e3" neither,
    // and it refuses what overflows, which is what the range needs.
    const QString t = text.trimmed();
    const qsizetype from = !t.isEmpty() && (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) ? 1 : 0;
    // Refuses the empty text (0 == 0) and a sign alone ("-": 1 == 1).
    if (t.size() == from)
        return std::nullopt;
    for (qsizetype i = from; i < t.size(); ++i)
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const long long v = t.toLongLong(&ok, 10);
    // ok is false when the digits overflow 64 bits. Both limits belong to the range: with 0 to
    // 639, "639" passes and "640" does not.
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

QString notWholeNumber(const QString& option, const QString& text, long long low, long long high) {
    // All texts go into one arg() call, so a "%1" typed by the operator stays as typed; chained
    // calls would fill it in.
    return QStringLiteral("%1 须为 %2 到 %3 之间的整数，而不是“%4”")
        .arg(option, QString::number(low), QString::number(high), text);
}

std::optional<NumberPair> numberPair(const QString& text, long long lowX, long long highX, long long lowY,
                                     long long highY) {
    // Empty parts are kept: "319," splits into two and fails on the empty second number, "1,2,3"
    // fails on the count. Blanks are allowed around each number, as in "319, 239".
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<long long> x = wholeNumber(parts[0], lowX, highX);
    const std::optional<long long> y = wholeNumber(parts[1], lowY, highY);
    if (!x || !y)
        return std::nullopt;
    return NumberPair{*x, *y};
}

QString notNumberPair(const QString& option, const QString& text, long long lowX, long long highX, long long lowY,
                      long long highY) {
    return QStringLiteral("%1 须为 X,Y 两个整数（X 从 %2 到 %3，Y 从 %4 到 %5），而不是“%6”")
        .arg(option, QString::number(lowX), QString::number(highX), QString::number(lowY), QString::number(highY),
             text);
}

std::optional<QString> code(const QString& text) {
    // Before "::" only namespaces and types are looked up, so the parameter called text does not
    // hide the namespace.
    const QString t = text::trim(text);
    // Only the length is tested, in UTF-16 units: "0101" and four Chinese characters pass, "101"
    // does not.
    if (t.size() != 4)
        return std::nullopt;
    return t;
}

QString notCode(const QString& option, const QString& text) {
    return QStringLiteral("%1 须为四个字符的代码，而不是“%2”").arg(option, text);
}

QString missingOption(const QString& option) {
    return QStringLiteral("缺少选项 %1").arg(option);
}

int requireOptions(const QCommandLineParser& p, std::FILE* err, const QString& verb, const QStringList& names) {
    // Stops at the first option missing, so the order of names decides which one is reported.
    for (const QString& name : names)
        if (!p.isSet(name))
            return usageError(err, verb, missingOption(QStringLiteral("--") + name));
    return -1;
}

QString unexpectedArgument(const QString& argument) {
    return QStringLiteral("多余的参数：%1").arg(argument);
}

bool hasControlCharacter(const QString& value) {
    for (const QChar c : value)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

QString controlCharacter(const QString& option) {
    return QStringLiteral("%1 的取值含有换行符或其他控制字符").arg(option);
}

QString absolutePath(const QString& path) {
    // Resolved against the working folder at the time of the call; the file need not exist. An
    // empty path stays empty.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

} // namespace cli
