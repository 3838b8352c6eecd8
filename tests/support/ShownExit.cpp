// Preloaded into the window program by a test and by bench/window_start.sh (and into the bench's
// anchor): ends the process as soon as its first window has been exposed (and painted, which Qt does
// on the expose), after writing the shared libraries mapped by then, one a line, to the file
// XCBM_SHOWN_LIBS names when it is set. The time from exec to that end is how long the window took
// to appear.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class FirstExpose : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            // The expose itself paints the window; end right after it is handled.
            QTimer::singleShot(0, [] { end(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void end() {
        if (const QByteArray out = qgetenv("XCBM_SHOWN_LIBS"); !out.isEmpty()) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            QSet<QString> libs;
            if (maps.open(QIODevice::ReadOnly)) {
                static const QRegularExpression so(QStringLiteral("(/\\S+\\.so[.0-9]*)$"));
                for (const QByteArray& line : maps.readAll().split('\n'))
                    if (const auto m = so.match(QString::fromLocal8Bit(line)); m.hasMatch())
                        libs.insert(m.captured(1));
            }
            QStringList sorted(libs.begin(), libs.end());
            sorted.sort();
            QFile to(QString::fromLocal8Bit(out));
            if (to.open(QIODevice::WriteOnly))
                to.write(sorted.join(QLatin1Char('\n')).toLocal8Bit() + '\n');
        }
        std::fflush(nullptr);
        _exit(0);
    }
    bool m_seen = false;
};

void install() {
    QCoreApplication::instance()->installEventFilter(new FirstExpose);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
