#include "platform/media/PdfText.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QVector>

namespace pdftext {

namespace {

constexpr char16_t kFirstRadical = 0x2E80, kLastRadical = 0x2FDF;

// Radical -> ideograph. Kangxi radicals decompose to their ideographs; the supplement's (and any
// other code of the range) are found through the glyph they share with an ideograph in the CJK font
// in use, which is looked at only when such a radical turns up: most tables name none.
const QHash<char16_t, char16_t>& kangxiRadicals() {
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> m;
        for (char16_t c = 0x2F00; c <= 0x2FD5; ++c) {
            const QString n = QString(QChar(c)).normalized(QString::NormalizationForm_KC);
            if (n.size() == 1 && n[0].unicode() != c)
                m.insert(c, n[0].unicode());
        }
        return m;
    }();
    return map;
}

const QHash<char16_t, char16_t>& otherRadicals() {
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> m;
        const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK SC")));
        if (!raw.isValid())
            return m;
        QString supplement;
        for (char16_t c = kFirstRadical; c <= kLastRadical; ++c)
            if (!kangxiRadicals().contains(c))
                supplement += QChar(c);
        const QVector<quint32> rg = raw.glyphIndexesForString(supplement);
        // Glyph -> the radicals drawn with it; only these glyphs are looked for among the ideographs.
        QHash<quint32, QList<char16_t>> wanted;
        for (qsizetype i = 0; i < rg.size(); ++i)
            if (rg[i] != 0)
                wanted[rg[i]].append(supplement[i].unicode());
        QString ideographs;
        for (char16_t u = 0x4E00; u <= 0x9FFF; ++u)
            ideographs += QChar(u);
        const QVector<quint32> glyphs = raw.glyphIndexesForString(ideographs);
        for (qsizetype i = 0; i < glyphs.size() && !wanted.isEmpty(); ++i) {
            const auto it = wanted.constFind(glyphs[i]);
            if (it == wanted.constEnd())
                continue;
            // The first ideograph of a glyph, in code order.
            for (const char16_t radical : it.value())
                m.insert(radical, ideographs[i].unicode());
            wanted.erase(it);
        }
        return m;
    }();
    return map;
}

// The ideograph of a radical, or 0.
char16_t ideographOf(char16_t radical) {
    if (const auto k = kangxiRadicals().constFind(radical); k != kangxiRadicals().constEnd())
        return k.value();
    return otherRadicals().value(radical, 0);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Rewrites every <XXXX> between from and to that names a radical, and says whether there was one.
// The glyph codes beside them are those of a font subset, numbered from 0, far below the radicals.
bool rewrite(QByteArray& pdf, qsizetype from, qsizetype to) {
    static const char digits[] = "0123456789ABCDEF";
    bool changed = false;
    for (qsizetype i = from; i + 5 < to; ++i) {
        if (pdf[i] != '<' || pdf[i + 5] != '>')
            continue;
        int v = 0;
        bool ok = true;
        for (int k = 1; k <= 4 && ok; ++k) {
            const int h = hexValue(pdf[i + k]);
            ok = h >= 0;
            v = v * 16 + h;
        }
        if (!ok || v < kFirstRadical || v > kLastRadical)
            continue;
        const char16_t ideograph = ideographOf(static_cast<char16_t>(v));
        if (ideograph == 0)
            continue;
        for (int k = 0; k < 4; ++k)
            pdf[i + 4 - k] = digits[(ideograph >> (4 * k)) & 0xF];
        changed = true;
        i += 5;
    }
    return changed;
}

// Rewrites the radicals of every section of the maps in pdf; whether any was rewritten.
bool unify(QByteArray& pdf) {
    bool changed = false;
    for (const char* section : {"bfrange", "bfchar"}) {
        const QByteArray begin = QByteArray("begin") + section, end = QByteArray("end") + section;
        qsizetype at = 0;
        while ((at = pdf.indexOf(begin, at)) >= 0) {
            const qsizetype stop = pdf.indexOf(end, at);
            if (stop < 0)
                break;
            changed = rewrite(pdf, at, stop) || changed;
            at = stop;
        }
    }
    return changed;
}

} // namespace

void unifyRadicals(QByteArray& pdf) {
    unify(pdf);
}

bool unifyRadicals(QFile& pdf) {
    // Pieces overlap by more than a section of a ToUnicode map is long (at most 100 ranges of at most
    // 256 glyphs each), so each section lies whole in some piece; one that lies in two is rewritten
    // twice, which changes nothing the second time. A province's table is read a megabyte at a time.
    constexpr qint64 kPiece = 1 << 20, kOverlap = 256 << 10;
    const qint64 size = pdf.size();
    for (qint64 at = 0; at < size; at += kPiece - kOverlap) {
        if (!pdf.seek(at))
            return false;
        QByteArray piece = pdf.read(kPiece);
        if (piece.isEmpty() && pdf.error() != QFile::NoError)
            return false;
        if (unify(piece) && (!pdf.seek(at) || pdf.write(piece) != piece.size()))
            return false;
        if (at + piece.size() >= size)
            break;
    }
    return pdf.flush();
}

} // namespace pdftext
