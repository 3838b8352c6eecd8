#include "base/Profile.h"

#include "base/AppDir.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace profile {

namespace {

struct Lines {
    QStringList lines;
    QString eol = QStringLiteral("\r\n");
    bool endsWithEol = true;
};

Lines load(const QString& file) {
    Lines out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray raw = f.readAll();
    QString text = QString::fromUtf8(raw);
    if (!raw.contains("\r\n") && raw.contains('\n'))
        out.eol = QStringLiteral("\n");
    out.endsWithEol = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.lines = text.split(QLatin1Char('\n'));
    if (out.endsWithEol && !out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast();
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
    for (const QString& line : l.lines) {
        const QString s = sectionName(line);
        if (!s.isNull()) {
            inSection = same(s, section);
            continue;
        }
        if (inSection && same(keyOf(line), key))
            return valueOf(line);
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

bool writeString(const QString& file, const QString& section, const QString& key, const QString& rawValue) {
    // A value is one line: a line break in it would start lines, even sections, of its own.
    QString value = rawValue;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Lines l = load(file);
    const QString entry = key + QLatin1Char('=') + value;
    int sectionAt = -1, lastKeyAt = -1;
    bool inSection = false, done = false;
    for (int i = 0; i < l.lines.size() && !done; ++i) {
        const QString s = sectionName(l.lines[i]);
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
        const QString k = keyOf(l.lines[i]);
        if (same(k, key)) {
            l.lines[i] = k + QLatin1Char('=') + value;
            done = true;
        } else if (!l.lines[i].trimmed().isEmpty()) {
            lastKeyAt = i;
        }
    }
    if (!done) {
        if (sectionAt < 0) {
            if (!l.lines.isEmpty() && !l.lines.last().trimmed().isEmpty())
                l.lines << QString();
            l.lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        } else {
            l.lines.insert(lastKeyAt + 1, entry);
        }
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QString text = l.lines.join(l.eol);
    if (l.endsWithEol)
        text += l.eol;
    out.write(text.toUtf8());
    return out.commit();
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
