#pragma once

#include <QString>

#include <memory>

// The identity-card reader as its vendor library offers it: three calls, each taking the port
// first and 1 as its last argument, answering with an integer code.
class CardReader {
public:
    static constexpr int kCardFound = 159; // 0x9F, StartFind: a card is there
    static constexpr int kNoCard = 128;    // 0x80, StartFind: no card
    static constexpr int kTimeout = 2;     // StartFind: communication timeout
    static constexpr int kOk = 144;        // 0x90, Select and ReadBaseMsg: done

    virtual ~CardReader() = default;
    // False when the reader cannot be reached at all (the vendor library could not be loaded);
    // why then holds one clear message for the operator.
    virtual bool available(QString* why = nullptr) = 0;
    // manageInfo: 256 bytes.
    virtual int startFindIDCard(int port, unsigned char* manageInfo, int ifOpen) = 0;
    // manageInfo: 256 bytes.
    virtual int selectIDCard(int port, unsigned char* manageInfo, int ifOpen) = 0;
    // text: 257 bytes, photo: 1025 bytes; the lengths in bytes are filled by the call.
    virtual int readBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                            unsigned int* photoLength, int ifOpen) = 0;
};

// The reader the program uses; by default the vendor library named by [READER] library in
// setup.ini (default libsdtapi.so), looked up in the AppDir and then on the library path.
CardReader& cardReader();
// Installs another reader (not owned), for tests and the demonstration mode; nullptr restores the
// vendor library.
void setCardReader(CardReader* reader);
