// libgsf's headers pull in GLib, whose struct members clash with Qt's keyword macros: include
// them before any Qt header.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include "formats/GsfFiles.h"

#include "base/DbError.h"
#include "formats/Texts.h"

#include <mutex>

namespace formats {

namespace {

void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // libgsf warns on stderr about the damage it meets; the reader reports damage itself.
        // Some of its warnings carry no domain; nothing else in the program logs through GLib.
        for (const char* domain :
             {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole", "libgsf:zip", "libgsf:open_pkg"})
            g_log_set_handler(
                domain,
                static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                            G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_CRITICAL),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

// Deflate makes at most 1,032 bytes of one (258 bytes of a match per two bits).
constexpr qint64 kMaxDeflateRatio = 1032;

GsfInput* memoryInput(const QByteArray& bytes) {
    // The bytes stay owned by the caller's QByteArray, which outlives the input.
    return gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.constData()), bytes.size(), FALSE);
}

GsfInput* childNamed(GsfInfile* dir, const QString& name) {
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        const char* childName = gsf_infile_name_by_index(dir, i);
        if (childName && QString::fromUtf8(childName).compare(name, Qt::CaseInsensitive) == 0)
            return gsf_infile_child_by_index(dir, i);
    }
    return nullptr;
}

// Opens an OLE2 or zip container over bytes the caller keeps; a container that cannot be opened is
// a damaged file.
GsfInfile* openContainer(const QByteArray& bytes, GsfInfile* (*open)(GsfInput*, GError**)) {
    initGsf();
    GsfInput* in = memoryInput(bytes);
    GError* err = nullptr;
    GsfInfile* f = open(in, &err);
    g_object_unref(in);
    if (!f) {
        if (err)
            g_error_free(err);
        throw DbError(texts::kDamagedContainer);
    }
    return f;
}

// A zip member as a device that inflates as it is read.
class GsfDevice : public QIODevice {
public:
    explicit GsfDevice(GsfInput* in) : m_in(in) { open(QIODevice::ReadOnly); }
    ~GsfDevice() override { g_object_unref(m_in); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return gsf_input_remaining(m_in) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const gsf_off_t left = m_failed ? 0 : gsf_input_remaining(m_in);
        if (left <= 0)
            return -1;
        const qint64 n = std::min<qint64>(maxSize, left);
        if (n <= 0)
            return 0;
        if (!gsf_input_read(m_in, static_cast<size_t>(n), reinterpret_cast<guint8*>(data))) {
            // A member that inflates short of its stated size: it ends here, as a damaged part.
            m_failed = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    GsfInput* m_in;
    bool m_failed = false;
};

} // namespace

OleFile::OleFile(const QByteArray& bytes) : m_bytes(bytes), m_infile(openContainer(m_bytes, gsf_infile_msole_new)) {}

OleFile::~OleFile() {
    if (m_infile)
        g_object_unref(static_cast<GsfInfile*>(m_infile));
}

QStringList OleFile::names() const {
    QStringList out;
    GsfInfile* dir = static_cast<GsfInfile*>(m_infile);
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i)
        if (const char* name = gsf_infile_name_by_index(dir, i))
            out << QString::fromUtf8(name);
    return out;
}

bool OleFile::read(const QString& name, QByteArray& out, qint64 maxSize) const {
    GsfInput* in = childNamed(static_cast<GsfInfile*>(m_infile), name);
    if (!in)
        return false;
    const gsf_off_t size = gsf_input_size(in);
    if (size < 0 || size > maxSize) {
        g_object_unref(in);
        throw DbError(texts::kStreamTooLarge);
    }
    out.resize(static_cast<qsizetype>(size));
    const bool ok = size == 0 || gsf_input_read(in, static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data()));
    g_object_unref(in);
    if (!ok)
        throw DbError(texts::kDamagedContainer);
    return true;
}

ZipFile::ZipFile(const QByteArray& bytes) : m_bytes(bytes), m_infile(openContainer(m_bytes, gsf_infile_zip_new)) {}

ZipFile::~ZipFile() {
    if (m_infile)
        g_object_unref(static_cast<GsfInfile*>(m_infile));
}

// The member's input (a new reference), or null when there is none or the path names a folder.
void* ZipFile::member(const QString& path) const {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    GsfInfile* dir = static_cast<GsfInfile*>(m_infile);
    g_object_ref(dir);
    for (int i = 0; i < parts.size(); ++i) {
        GsfInput* child = childNamed(dir, parts[i]);
        g_object_unref(dir);
        if (!child)
            return nullptr;
        if (i + 1 == parts.size()) {
            if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
                g_object_unref(child);
                return nullptr; // a folder, not a part
            }
            if (gsf_input_size(child) > kMaxDeflateRatio * m_bytes.size() + 4096) {
                g_object_unref(child);
                throw DbError(texts::kDamagedWorkbook.arg(QStringLiteral("%1 的长度超出文件所能容纳").arg(path)));
            }
            return child;
        }
        if (!GSF_IS_INFILE(child)) {
            g_object_unref(child);
            return nullptr;
        }
        dir = GSF_INFILE(child);
    }
    return nullptr;
}

std::unique_ptr<QIODevice> ZipFile::open(const QString& path) const {
    GsfInput* in = static_cast<GsfInput*>(member(path));
    return in ? std::make_unique<GsfDevice>(in) : nullptr;
}

qint64 ZipFile::size(const QString& path) const {
    GsfInput* in = static_cast<GsfInput*>(member(path));
    if (!in)
        return -1;
    const qint64 n = gsf_input_size(in);
    g_object_unref(in);
    return n;
}

bool ZipFile::readWhole(const QString& path, QByteArray& out, qint64 maxSize) const {
    GsfInput* in = static_cast<GsfInput*>(member(path));
    if (!in)
        return false;
    const gsf_off_t size = gsf_input_size(in);
    bool ok = size >= 0 && size <= maxSize;
    if (ok) {
        out.resize(static_cast<qsizetype>(size));
        ok = size == 0 || gsf_input_read(in, static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data()));
    }
    g_object_unref(in);
    if (!ok)
        out.clear();
    return ok;
}

} // namespace formats
