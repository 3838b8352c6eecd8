#pragma once

#include "QtPrinters.h"
#include "base/AppDir.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh AppDir with its two databases, for one test.
class TempAppDir {
public:
    explicit TempAppDir(bool create = true) {
        appdir::setRoot(m_dir.path());
        if (create)
            schema::ensureAppDir();
    }
    ~TempAppDir() { db::closeAll(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString& rel) const { return m_dir.filePath(rel); }

private:
    QTemporaryDir m_dir;
};

// A test fixture that runs in a fresh AppDir.
class AppDirTest : public ::testing::Test {
protected:
    TempAppDir home;
    QString mainDb() const { return appdir::mainDatabase(); }
};
