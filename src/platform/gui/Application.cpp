#include "platform/gui/Application.h"

#include "base/Guard.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

// The icons are in the window library's resources.
static void initIcons() {
    Q_INIT_RESOURCE(icons);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Stays false if delivery is cut short by an error.
    bool result = false;
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

namespace {

// Qt 6 asks the file dialog's type column ("Folder", "%1 File") under a context of its own, which
// qtbase_zh_CN still holds under the file dialog's: the one is asked for the other.
class FileTypeWords : public QTranslator {
public:
    explicit FileTypeWords(const QTranslator* base, QObject* parent) : QTranslator(parent), m_base(base) {}
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        const QString t = m_base->translate("QFileDialog", source, disambiguation, n);
        return t.isEmpty() ? m_base->translate("QFileDialog", source, nullptr, n) : t;
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator* m_base;
};

} // namespace

QTranslator* Application::loadTranslations() {
    auto* t = new QTranslator(qApp);
    if (t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        // Owned by t, and gone with it.
        QCoreApplication::installTranslator(new FileTypeWords(t, t));
        return t;
    }
    delete t;
    return nullptr;
}

void Application::setIdentity() {
    initIcons();
    QIcon own;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        own.addFile(QStringLiteral(":/icons/%1x%1/xcbm.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("xcbm"), own));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.xcbm"));
}
