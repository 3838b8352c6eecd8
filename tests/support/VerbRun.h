#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// A verb run in this process: its exit status and what it printed on its two streams.
struct VerbRun {
    int status = -1;
    QString out, err;
};

// Everything written to f, read from its start; f is closed.
inline QString drainFile(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    QByteArray b;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.append(buf, static_cast<qsizetype>(n));
    std::fclose(f);
    return QString::fromUtf8(b);
}

// Runs verb(args, out, err) with out and err temporary files, and reads back what it printed.
template <class Verb> VerbRun runVerb(Verb verb, const QStringList& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    VerbRun r;
    r.status = verb(args, out, err);
    r.out = drainFile(out);
    r.err = drainFile(err);
    return r;
}

// Catches what this process writes to its standard error (fd 2) until text() is called.
class StderrCapture {
public:
    StderrCapture() : m_saved(dup(2)) {
        std::fflush(stderr);
        m_file.open();
        dup2(m_file.handle(), 2);
    }
    QString text() {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    int m_saved;
    QTemporaryFile m_file;
};
