#pragma once

#include "platform/CardReader.h"

#include <QString>

// The vendor's reader library, loaded at run time on first use. Its file name is [READER] library
// in setup.ini (default libsdtapi.so): a bare name is looked for in the AppDir and then on the
// system's library path, a path with a folder is taken relative to the AppDir. A change of the
// setting loads the other library at the next call.
class LibraryCardReader : public CardReader {
public:
    // What the calls answer when the library cannot be used: a code no handler acts on.
    static constexpr int kUnavailable = 0;

    LibraryCardReader() = default;
    ~LibraryCardReader() override;
    LibraryCardReader(const LibraryCardReader&) = delete;
    LibraryCardReader& operator=(const LibraryCardReader&) = delete;

    bool available(QString* why = nullptr) override;
    int startFindIDCard(int port, unsigned char* manageInfo, int ifOpen) override;
    int selectIDCard(int port, unsigned char* manageInfo, int ifOpen) override;
    int readBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                    unsigned int* photoLength, int ifOpen) override;

    // The file actually loaded (empty when none).
    QString loadedFile() const { return m_loadedFile; }

private:
    using FindFn = int (*)(int, unsigned char*, int);
    using ReadFn = int (*)(int, unsigned char*, unsigned int*, unsigned char*, unsigned int*, int);

    bool ensureLoaded();
    void unload();

    QString m_key; // the setting and AppDir the current state was made for
    void* m_handle = nullptr;
    FindFn m_find = nullptr;
    FindFn m_select = nullptr;
    ReadFn m_read = nullptr;
    QString m_loadedFile;
    QString m_error;
};
