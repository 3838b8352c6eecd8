#pragma once

#include "QtPrinters.h"
#include "TestEngine.h"
#include "base/AppDir.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh AppDir with its two databases, for one test; on the PostgreSQL run its setup.ini names a
// fresh database of the test cluster, dropped at the end.
class TempAppDir {
public:
    explicit TempAppDir(bool create = true) {
        appdir::setRoot(m_dir.path());
        if (testengine::postgres() && testengine::missingCluster().isEmpty()) {
            m_database = testengine::createDatabase();
            testengine::pointAppDirAt(appdir::settingsFile(), m_database);
        }
        if (create)
            schema::ensureAppDir();
    }
    ~TempAppDir() {
        db::closeAll();
        if (!m_database.isEmpty())
            testengine::dropDatabase(m_database);
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& rel) const { return m_dir.filePath(rel); }

private:
    QTemporaryDir m_dir;
    QString m_database;
};

// A test fixture that runs in a fresh AppDir.
class AppDirTest : public ::testing::Test {
protected:
    TempAppDir home;
    QString mainDb() const { return appdir::mainDatabase(); }
};
