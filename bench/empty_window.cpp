// The anchor of bench/window_start.sh: a Qt Widgets program that shows an empty main window,
// maximised; with --text, a Chinese title, a menu and a status line as the program's has.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    if (QCoreApplication::arguments().contains(QStringLiteral("--text"))) {
        w.setWindowTitle(QStringLiteral("空的主窗口"));
        w.menuBar()->addMenu(QStringLiteral("系统设置"));
        w.statusBar()->showMessage(QStringLiteral("就绪"));
    }
    w.showMaximized();
    return QApplication::exec();
}
