/*
 * Turns a library and a function name into an address. symbol() asks the running process first;
 * only when that finds nothing does open() try the candidate paths in order and cache the handle.
 * Nothing here closes a handle, so addresses already given out stay usable.
 */
#include "base/Libraries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace libraries {

namespace {

QString fileName(Library library) {
    switch (library) {
    case Library::Media:
        return QStringLiteral("libxcbm_media.so");
    case Library::Windows:
        return QStringLiteral("libxcbm_gui.so");
    case Library::Camera:
        return QStringLiteral("libxcbm_camera.so");
    case Library::Printing:
        return QStringLiteral("libxcbm_print.so");
    }
    return {};
}

// Only the executable's own folders: a library found through the working folder or a variable
// could run anyone's code under the operator's name.
QStringList candidates(Library library) {
    // Resolves the link to the real executable, so starting through a symbolic link still searches
    // the installed folder.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(exe).absolutePath();
    return {dir + QLatin1Char('/') + fileName(library),
            QDir::cleanPath(dir + QStringLiteral("/../lib/xcbm/") + fileName(library))};
}

void* open(Library library, QString* why) {
    // Indexed by the enumerator's value, 0 to 3: a fifth Library needs a larger array. A failed
    // load leaves null, so the next call tries again.
    static void* handles[4] = {};
    void*& h = handles[static_cast<int>(library)];
    if (h)
        return h;
    QString last;
    for (const QString& file : candidates(library)) {
        // Skipping leaves last empty, which below selects "not found" over "cannot load".
        if (!QFileInfo::exists(file))
            continue;
        // RTLD_NOW makes unresolved functions fail here, not at their first call.
        h = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (h)
            return h;
        last = QString::fromLocal8Bit(dlerror());
    }
    if (why)
        *why = last.isEmpty() ? QStringLiteral("找不到程序库 %1，请重新安装本程序。").arg(fileName(library))
                              : QStringLiteral("无法载入程序库 %1：%2").arg(fileName(library), last);
    return nullptr;
}

} // namespace

void* symbol(Library library, const char* name, QString* why) {
    // Linked into this program already (the test programs link every library).
    if (void* own = dlsym(RTLD_DEFAULT, name))
        return own;
    void* h = open(library, why);
    if (!h)
        return nullptr;
    void* f = dlsym(h, name);
    if (!f && why)
        *why = QStringLiteral("程序库 %1 不完整（缺少 %2），请重新安装本程序。")
                   .arg(fileName(library), QString::fromLatin1(name));
    return f;
}

} // namespace libraries
