#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The program itself, as a batch job runs it on the data folder home: its exit status, standard
// output and standard error.
struct ProgramRun {
    int status = -1;
    QString out, err;
};

inline ProgramRun runProgram(const QString& home, const QStringList& args,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), QStringList{QStringLiteral("--home"), home} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
