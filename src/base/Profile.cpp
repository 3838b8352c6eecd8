#include "base/Profile.h"

#include "base/AppDir.h"
#include "base/Files.h"
#include "base/Text.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

namespace profile {

namespace {

// A file from the Windows system is in its ANSI code page (GBK); one written here may be UTF-8.
// Each line keeps its bytes and its own line end, so a write gives back every untouched line
// exactly as it was; only the changed or added line is encoded, in the file's encoding.
struct Line {
    QByteArray raw; // without the line end
    QByteArray eol; // "\r\n", "\n" or nothing for a last line without one
    QString text;
};

struct Lines {
    QList<Line> lines;
    QByteArray bom;
    QByteArray eol = "\r\n";
    bool utf8 = false; // GBK unless the file is UTF-8 (a new or ASCII-only file is GBK)
};

bool validUtf8(const QByteArray& bytes, QString& out) {
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = d.decode(bytes);
    return !d.hasError();
}

bool isAscii(const QByteArray& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

Lines load(const QString& file) {
    Lines out;
    QFile f(file);
    if (!files::openForReading(f).isEmpty())
        return out;
    QByteArray raw = f.readAll();
    if (raw.startsWith("\xEF\xBB\xBF")) {
        out.bom = raw.left(3);
        raw.remove(0, 3);
    }
    if (!raw.contains("\r\n") && raw.contains('\n'))
        out.eol = "\n";
    bool anyUtf8 = !out.bom.isEmpty(), anyGbk = false;
    qsizetype at = 0;
    while (at < raw.size()) {
        Line l;
        const qsizetype nl = raw.indexOf('\n', at);
        const qsizetype stop = nl < 0 ? raw.size() : nl;
        qsizetype textEnd = stop;
        if (nl >= 0 && textEnd > at && raw[textEnd - 1] == '\r')
            --textEnd;
        l.raw = raw.mid(at, textEnd - at);
        l.eol = nl < 0 ? QByteArray() : raw.mid(textEnd, nl + 1 - textEnd);
        at = nl < 0 ? raw.size() : nl + 1;
        // A line is read as UTF-8 when it is valid UTF-8, as GBK otherwise.
        if (isAscii(l.raw)) {
            l.text = QString::fromLatin1(l.raw);
        } else if (validUtf8(l.raw, l.text)) {
            anyUtf8 = true;
        } else {
            anyGbk = true;
            if (!text::fromGbk(l.raw, l.text))
                l.text = QString::fromUtf8(l.raw); // neither: kept as bytes, read as best it goes
        }
        out.lines << l;
    }
    out.utf8 = anyUtf8 && !anyGbk;
    return out;
}

// "[name]" with optional blanks around; returns the name or a null string.
QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return {};
}

bool isComment(const QString& t) {
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Key of a key=value line, or a null string.
QString keyOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || isComment(t))
        return {};
    const int eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return {};
    return t.left(eq).trimmed();
}

QString valueOf(const QString& line) {
    QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    // Like the Windows reader, a value in matching quotes loses them.
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
                          (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    return v;
}

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString readString(const QString& file, const QString& section, const QString& key, const QString& def) {
    const Lines l = load(file);
    bool inSection = false;
    for (const Line& line : l.lines) {
        const QString s = sectionName(line.text);
        if (!s.isNull()) {
            inSection = same(s, section);
            continue;
        }
        if (inSection && same(keyOf(line.text), key))
            return valueOf(line.text);
    }
    return def;
}

int readInt(const QString& file, const QString& section, const QString& key, int def) {
    const QString v = readString(file, section, key, QString());
    if (v.isNull())
        return def;
    // As the Windows reader: the leading digits count, anything else gives 0.
    int i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == QLatin1Char('-') || v[i] == QLatin1Char('+')))
        neg = v[i++] == QLatin1Char('-');
    long long n = 0;
    while (i < v.size() && v[i].isDigit() && v[i].unicode() < 128 && n < 0x7fffffff)
        n = n * 10 + (v[i++].unicode() - '0');
    return static_cast<int>(neg ? -n : n);
}

namespace {

// A new or changed line in the file's encoding; false when GBK cannot hold the text.
bool encode(const Lines& l, const QString& text, QByteArray& out) {
    if (l.utf8) {
        out = text.toUtf8();
        return true;
    }
    out = text::toGbk(text);
    QString back;
    return text::fromGbk(out, back) && back == text;
}

bool insertLine(Lines& l, qsizetype at, const QString& text) {
    Line n;
    if (!encode(l, text, n.raw))
        return false;
    n.text = text;
    n.eol = l.eol;
    // A last line without a line end gets one, and the new last line goes without, as before.
    if (at == l.lines.size() && at > 0 && l.lines[at - 1].eol.isEmpty()) {
        l.lines[at - 1].eol = l.eol;
        n.eol.clear();
    }
    l.lines.insert(at, n);
    return true;
}

} // namespace

bool writeString(const QString& file, const QString& section, const QString& key, const QString& rawValue) {
    // A value is one line: a line break in it would start lines, even sections, of its own.
    QString value = rawValue;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Lines l = load(file);
    const QString entry = key + QLatin1Char('=') + value;
    int sectionAt = -1, lastKeyAt = -1;
    bool inSection = false, done = false;
    for (int i = 0; i < l.lines.size() && !done; ++i) {
        const QString s = sectionName(l.lines[i].text);
        if (!s.isNull()) {
            if (inSection)
                break;
            inSection = same(s, section);
            if (inSection) {
                sectionAt = i;
                lastKeyAt = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        const QString k = keyOf(l.lines[i].text);
        if (same(k, key)) {
            const QString changed = k + QLatin1Char('=') + value;
            if (!encode(l, changed, l.lines[i].raw))
                return false;
            l.lines[i].text = changed;
            done = true;
        } else if (!l.lines[i].text.trimmed().isEmpty()) {
            lastKeyAt = i;
        }
    }
    if (!done) {
        bool ok = true;
        if (sectionAt < 0) {
            if (!l.lines.isEmpty() && !l.lines.last().text.trimmed().isEmpty())
                ok = insertLine(l, l.lines.size(), QString());
            ok = ok && insertLine(l, l.lines.size(), QLatin1Char('[') + section + QLatin1Char(']')) &&
                 insertLine(l, l.lines.size(), entry);
        } else {
            ok = insertLine(l, lastKeyAt + 1, entry);
        }
        if (!ok)
            return false;
    }
    QByteArray bytes = l.bom;
    for (const Line& line : l.lines)
        bytes += line.raw + line.eol;
    // Every write checked, so a full disk keeps the old file rather than an empty one.
    return files::writeWhole(file, bytes).isEmpty();
}

} // namespace profile

namespace settings {

QString read(const QString& section, const QString& key, const QString& def) {
    return profile::readString(appdir::settingsFile(), section, key, def);
}
int readInt(const QString& section, const QString& key, int def) {
    return profile::readInt(appdir::settingsFile(), section, key, def);
}
bool write(const QString& section, const QString& key, const QString& value) {
    return profile::writeString(appdir::settingsFile(), section, key, value);
}

} // namespace settings
