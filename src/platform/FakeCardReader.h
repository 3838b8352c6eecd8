#pragma once

#include "platform/CardReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A reader held in memory, for tests and the demonstration mode. Cards laid on it are read in turn
// and taken away once read (unless cardStays); scripted codes are answered first, one per call.
class FakeCardReader : public CardReader {
public:
    // What the fake answers on its own when nothing is scripted and no card lies there.
    static constexpr int kSelectFailed = 129;
    static constexpr int kReadFailed = 65;

    struct Call {
        QString function; // SDT_StartFindIDCard, SDT_SelectIDCard or SDT_ReadBaseMsg
        int port;
        int ifOpen;
    };

    // The 256-byte text record of a card as a reader gives it: UCS-2 little-endian, each field
    // padded with blanks to its place (name 15, gender 1, nation 2, birth 8, address 35, IdNumber
    // 18, issuing office 15, validity 16, reserve 18 characters).
    static QByteArray textRecord(const QString& name, const QString& genderCode, const QString& address,
                                 const QString& idNumber);

    void layCard(const QByteArray& record) { cards << record; }
    void layCard(const QString& name, const QString& genderCode, const QString& address, const QString& idNumber) {
        layCard(textRecord(name, genderCode, address, idNumber));
    }

    bool available(QString* why = nullptr) override;
    int startFindIDCard(int port, unsigned char* manageInfo, int ifOpen) override;
    int selectIDCard(int port, unsigned char* manageInfo, int ifOpen) override;
    int readBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                    unsigned int* photoLength, int ifOpen) override;

    // Scripted codes, taken from the front, one per call of that function.
    QList<int> findCodes, selectCodes, readCodes;
    // The cards on the reader; the first is the one read.
    QList<QByteArray> cards;
    // A read card stays on the reader, as a real card does until it is lifted.
    bool cardStays = false;
    // When false the reader cannot be reached: available() says unavailableText, the calls answer 0.
    bool isAvailable = true;
    QString unavailableText;
    // Every call, in order.
    QList<Call> calls;

private:
    static int next(QList<int>& codes, int otherwise);
};
