#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <cstring>

// A pull scanner for the large parts of a workbook (the sheet and its shared strings), several
// times faster than QXmlStreamReader: elements, attributes and text of UTF-8 XML, with character
// references, CDATA, comments, processing instructions and a DOCTYPE skipped. No DTD entities
// are expanded. It reads the device in blocks, so memory stays small whatever the part's size.
// Malformed input throws DbError.
namespace formats {

class XmlScanner {
public:
    enum Kind { Start, End, Text, Eof };

    XmlScanner(QIODevice* device, const QString& partName);
    // Over a part already whole in memory: no copy, no reads.
    XmlScanner(const QByteArray& document, const QString& partName);

    Kind next();
    // The element's name without its namespace prefix (Start and End).
    QByteArrayView name() const { return QByteArrayView(m_buf.constData() + m_nameOff, m_nameLen); }
    template <size_t N> bool is(const char (&localName)[N]) const {
        return m_nameLen == qsizetype(N - 1) && std::memcmp(m_buf.constData() + m_nameOff, localName, N - 1) == 0;
    }
    // An attribute of the current start element by its name without prefix; false when absent.
    bool attribute(const char* localName, QByteArray& value) const;
    // The same as a view: the bytes in the scanner's buffer when they hold no reference, else
    // resolved into scratch. Valid until the next call of next(), or for as long as the scanner
    // lives when stable().
    bool attribute(const char* localName, QByteArray& scratch, QByteArrayView& value) const;
    // The text token's content, references resolved.
    QString text() const;
    // On a start element: the text of everything inside it up to its end (which is consumed).
    QString elementText();
    // On a start element: skips to its end.
    void skipElement();
    // Appends the raw UTF-8 of the element's text (references resolved); consumes the end.
    void appendElementText(QByteArray& out);
    // The same as a view (see attribute()); scratch holds the text when it is not one plain run.
    QByteArrayView elementText(QByteArray& scratch);
    // Whether the buffer stays put from now on (the part is whole in memory, or read to its end).
    bool stable() const { return m_eof; }
    int depth() const { return m_depth; }

private:
    bool more();
    void startDocument();
    qsizetype find(char c, qsizetype from);
    qsizetype find(const char* s, qsizetype from);
    void parseStart(qsizetype end);
    QByteArrayView textView() const { return QByteArrayView(m_buf.constData() + m_textOff, m_textLen); }
    [[noreturn]] void fail(const QString& what) const;

    QIODevice* m_dev = nullptr;
    QString m_part;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_pendingEnd = false;
    int m_depth = 0;
    // The current token lies in the buffer, which stays put until the next call of next(): the
    // name, the start tag's attributes (read when asked) and a text's bytes.
    qsizetype m_nameOff = 0, m_nameLen = 0;
    qsizetype m_attrOff = 0, m_attrLen = 0;
    // The attributes of the current start tag, parsed on the first question: name and value spans
    // relative to m_attrOff.
    struct Span {
        qsizetype nameOff, nameLen, valueOff, valueLen;
    };
    mutable Span m_spans[16];
    mutable int m_spanCount = -1;
    void parseAttributes() const;
    const Span* findAttribute(const char* wanted) const;
    qsizetype m_textOff = 0, m_textLen = 0;
    bool m_cdata = false;
};

// Resolves the five entities and character references of XML text (raw UTF-8) into out.
void appendUnescaped(QByteArrayView raw, QByteArray& out);

} // namespace formats
