#include "platform/FileDialogService.h"

#include <QStringList>

namespace {
// Without a window system there is nobody to ask: every dialog is cancelled.
class NoDialogs : public FileDialogService {
public:
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    QString directory(const QString&, const QString&) override { return {}; }
};
FileDialogService*& current() {
    static FileDialogService* service = nullptr;
    return service;
}
} // namespace

FileDialogService& fileDialogs() {
    static NoDialogs none;
    return current() ? *current() : none;
}
void setFileDialogs(FileDialogService* service) {
    current() = service;
}

QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already shows its patterns, "文本文件(*.txt)", is not given them twice.
        const QString shown = QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
        if (parts[i].endsWith(shown))
            out << parts[i].chopped(shown.size()) + QLatin1Char('(') + patterns + QLatin1Char(')');
        else
            out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}
