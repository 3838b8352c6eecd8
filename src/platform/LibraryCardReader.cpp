#include "platform/LibraryCardReader.h"

#include "base/AppDir.h"
#include "base/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace {

// The vendor's buffers are 256 bytes of management information, 257 of text and 1025 of photo.
// The library writes into buffers of our own with room to spare, so that a library that writes
// more than it should cannot run over the caller's.
constexpr std::size_t kManageBytes = 256;
constexpr std::size_t kTextBytes = 257;
constexpr std::size_t kPhotoBytes = 1025;
constexpr std::size_t kSpare = 4096;

const QString kDefaultLibrary = QStringLiteral("libsdtapi.so");

QString dlText() {
    const char* e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QString();
}

} // namespace

LibraryCardReader::~LibraryCardReader() {
    unload();
}

void LibraryCardReader::unload() {
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    m_find = m_select = nullptr;
    m_read = nullptr;
    m_loadedFile.clear();
}

bool LibraryCardReader::ensureLoaded() {
    const QString name = settings::read(QStringLiteral("READER"), QStringLiteral("library"), kDefaultLibrary);
    const QString key = appdir::root() + QLatin1Char('\n') + name;
    if (key == m_key)
        return m_handle != nullptr;
    // A new setting (or the first call): whatever was loaded goes, and the new name is tried once.
    unload();
    m_key = key;
    m_error.clear();

    const QString shown = name.isEmpty() ? kDefaultLibrary : name;
    const bool bare = !shown.contains(QLatin1Char('/'));
    QStringList candidates;
    if (QDir::isAbsolutePath(shown)) {
        candidates << shown;
    } else {
        candidates << QDir(appdir::root()).filePath(shown);
        if (bare)
            candidates << shown; // dlopen searches the system's library path for a bare name
    }

    QString loadError;
    for (const QString& file : candidates) {
        const bool onPath = bare && file == shown;
        if (!onPath && !QFileInfo::exists(file))
            continue;
        // Loading opens the file: a FIFO or a device there would hold the program up for good.
        if (!onPath && !QFileInfo(file).isFile()) {
            m_error =
                QStringLiteral("二代身份证读卡器动态库“%1”不是普通文件，请检查读卡器驱动是否正确安装。").arg(file);
            return false;
        }
        dlerror();
        void* h = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (h) {
            m_handle = h;
            m_loadedFile = file;
            break;
        }
        // A file that is there but will not load says why; a bare name not found on the path does not.
        if (!onPath)
            loadError = dlText();
    }
    if (!m_handle) {
        if (!loadError.isEmpty())
            m_error = QStringLiteral("无法加载二代身份证读卡器动态库“%1”（%2），请检查读卡器驱动是否正确安装。")
                          .arg(shown, loadError);
        else if (QDir::isAbsolutePath(shown) || !bare)
            m_error = QStringLiteral("找不到二代身份证读卡器动态库“%1”，请检查读卡器驱动是否安装。")
                          .arg(QDir::isAbsolutePath(shown) ? shown : QDir(appdir::root()).filePath(shown));
        else
            m_error = QStringLiteral("无法加载二代身份证读卡器动态库“%1”（已在程序目录和系统库路径中查找），"
                                     "请检查读卡器驱动是否安装。")
                          .arg(shown);
        return false;
    }

    const auto resolve = [this](const char* symbol) -> void* {
        void* p = dlsym(m_handle, symbol);
        if (!p && m_error.isEmpty())
            m_error = QStringLiteral("二代身份证读卡器动态库“%1”中没有函数“%2”，请检查读卡器驱动是否正确安装。")
                          .arg(m_loadedFile, QString::fromLatin1(symbol));
        return p;
    };
    m_find = reinterpret_cast<FindFn>(resolve("SDT_StartFindIDCard"));
    m_select = reinterpret_cast<FindFn>(resolve("SDT_SelectIDCard"));
    m_read = reinterpret_cast<ReadFn>(resolve("SDT_ReadBaseMsg"));
    if (!m_find || !m_select || !m_read) {
        const QString error = m_error;
        unload();
        m_error = error;
        return false;
    }
    return true;
}

bool LibraryCardReader::available(QString* why) {
    const bool ok = ensureLoaded();
    if (why)
        *why = ok ? QString() : m_error;
    return ok;
}

int LibraryCardReader::startFindIDCard(int port, unsigned char* manageInfo, int ifOpen) {
    if (!ensureLoaded())
        return kUnavailable;
    unsigned char buf[kManageBytes + kSpare] = {};
    const int code = m_find(port, buf, ifOpen);
    if (manageInfo)
        std::memcpy(manageInfo, buf, kManageBytes);
    return code;
}

int LibraryCardReader::selectIDCard(int port, unsigned char* manageInfo, int ifOpen) {
    if (!ensureLoaded())
        return kUnavailable;
    unsigned char buf[kManageBytes + kSpare] = {};
    const int code = m_select(port, buf, ifOpen);
    if (manageInfo)
        std::memcpy(manageInfo, buf, kManageBytes);
    return code;
}

int LibraryCardReader::readBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                                   unsigned int* photoLength, int ifOpen) {
    if (!ensureLoaded())
        return kUnavailable;
    unsigned char textBuf[kTextBytes + kSpare] = {};
    unsigned char photoBuf[kPhotoBytes + kSpare] = {};
    unsigned int tl = 0, pl = 0;
    const int code = m_read(port, textBuf, &tl, photoBuf, &pl, ifOpen);
    if (text)
        std::memcpy(text, textBuf, kTextBytes);
    if (photo)
        std::memcpy(photo, photoBuf, kPhotoBytes);
    // The lengths say what lies in the caller's buffers, never more than they hold.
    if (textLength)
        *textLength = std::min<unsigned int>(tl, kTextBytes);
    if (photoLength)
        *photoLength = std::min<unsigned int>(pl, kPhotoBytes);
    return code;
}
