/*
 * Answers the card reader calls from preset codes and a prepared text record, so reading a card
 * can be tested without a device. A test sets the result fields first, lets the code under test
 * find, select and read, and then inspects the calls and ports collected on the way.
 */
#pragma once

#include "platform/CardReader.h"

#include <QByteArray>
#include <QQueue>
#include <QString>
#include <QVector>

#include <cstring>

// A card reader that answers from a script and records every call; installs itself while it lives.
class FakeReader : public CardReader {
public:
    // The pointer handed over is this object itself, and the destructor replaces it with null.
    // Keep one instance at a time, since the first to go would clear the registration of the
    // other.
    FakeReader() { setCardReader(this); }
    ~FakeReader() override { setCardReader(nullptr); }

    bool available(QString* why) override {
        // The caller may pass null when it does not want the reason.
        if (!libraryLoaded && why)
            *why = missingWhy;
        return libraryLoaded;
    }
    int startFindIDCard(int port, unsigned char*, int ifOpen) override {
        calls << QStringLiteral("find");
        note(port, ifOpen);
        return findCodes.isEmpty() ? kNoCard : findCodes.dequeue();
    }
    int selectIDCard(int port, unsigned char*, int ifOpen) override {
        calls << QStringLiteral("select");
        note(port, ifOpen);
        return selectCode;
    }
    int readBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char*, unsigned int* photoLength,
                    int ifOpen) override {
        calls << QStringLiteral("read");
        note(port, ifOpen);
        // The buffers and lengths are written only on success, so a failing code leaves the
        // caller's data as it was. The text buffer needs room for 256 bytes.
        if (readCode == kOk) {
            std::memcpy(text, record.constData(), static_cast<size_t>(std::min<qsizetype>(record.size(), 256)));
            *textLength = static_cast<unsigned int>(record.size());
            *photoLength = 1024;
        }
        return readCode;
    }

    // The text record of a card: UCS-2 little-endian, fields at their character positions.
    static QByteArray cardRecord(const QString& name, const QString& gender, const QString& address,
                                 const QString& id) {
        // Short fields are padded and long ones cut, so the positions hold: name at 0, gender at
        // 15, address at 26 and ID number at 61.
        QString t = name.leftJustified(15, QLatin1Char(' '), true) + gender.leftJustified(1, QLatin1Char(' '), true) +
                    QStringLiteral("01") + QStringLiteral("20080101") +
                    address.leftJustified(35, QLatin1Char(' '), true) + id.leftJustified(18, QLatin1Char(' '), true);
        // 128 characters of two bytes each give the 256 bytes that a read copies.
        t = t.leftJustified(128, QLatin1Char(' '));
        QByteArray b;
        for (const QChar c : t) {
            // Low byte first: the letter A, 0x0041, becomes the bytes 41 00.
            b.append(static_cast<char>(c.unicode() & 0xff));
            b.append(static_cast<char>(c.unicode() >> 8));
        }
        return b;
    }

    bool libraryLoaded = true;
    QString missingWhy = QStringLiteral("no reader library here");
    QQueue<int> findCodes; // answers of the find calls in turn; "no card" once they run out
    int selectCode = kOk;
    int readCode = kOk;
    QByteArray record;
    QStringList calls;
    QVector<int> ports;
    bool lastArgumentAlwaysOne = true;

private:
    void note(int port, int ifOpen) {
        ports << port;
        // One deviating call clears the flag for good, so a test can check it once at the end.
        if (ifOpen != 1)
            lastArgumentAlwaysOne = false;
    }
};
