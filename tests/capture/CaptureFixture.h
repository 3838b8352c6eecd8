/*
 * Helpers for the capture tests: they read back the header of a JPEG with libjpeg, insert
 * candidates into the database and write raw files.
 */
#pragma once

#include "Recorder.h"
#include "TempAppDir.h"
#include "store/Db.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <jpeglib.h>
#include <stdexcept>

namespace {

// What a JPEG file holds, as libjpeg reads it back.
struct JpegInfo {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    bool progressive = false, jfif = false;
    int luminance[64] = {}; // natural order
};

// libjpeg does not allow its error_exit to return, and its default one ends the process. Throwing
// takes control to the catch in readJpeg instead.
[[noreturn]] inline void jpegFailed(j_common_ptr) {
    throw std::runtime_error("not a JPEG");
}

inline JpegInfo readJpeg(const QByteArray& bytes) {
    JpegInfo info;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    err.error_exit = jpegFailed;
    err.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&d);
    try {
        // libjpeg reads straight from the array's memory, so bytes must outlive the decompressor;
        // it does, as the caller holds it.
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&d, TRUE);
        info.width = static_cast<int>(d.image_width);
        info.height = static_cast<int>(d.image_height);
        info.components = d.num_components;
        info.progressive = d.progressive_mode;
        info.jfif = d.saw_JFIF_marker;
        // A file without table 0 leaves luminance at zeros.
        if (d.quant_tbl_ptrs[0])
            for (int i = 0; i < 64; ++i)
                info.luminance[i] = d.quant_tbl_ptrs[0]->quantval[i];
        // Set last, so an error on the way leaves it false. Only the header has been read: pixel
        // data is not checked.
        info.ok = true;
    } catch (const std::runtime_error&) {
    }
    // Runs after success and after a caught error alike, to release what libjpeg allocated.
    jpeg_destroy_decompress(&d);
    return info;
}

inline JpegInfo readJpegFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return readJpeg(f.readAll());
}

// Candidates of school 1203 0045 in class 1 and 2, in either table.
inline void addCandidate(const QString& table, const QString& subNumber, const QString& name, int cls) {
    db::execute(appdir::mainDatabase(),
                QStringLiteral("insert into %1 (学业水平测试副号, 姓名, 班级) values (:s, :n, :b)").arg(table),
                {{":s", subNumber}, {":n", name}, {":b", cls}});
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

} // namespace
