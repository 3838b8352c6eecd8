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
void setFileDialogs(FileDialogService* service) { current() = service; }

QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return out.join(QStringLiteral(";;"));
}
