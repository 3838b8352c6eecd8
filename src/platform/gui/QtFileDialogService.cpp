#include "platform/gui/QtFileDialogService.h"

#include <QApplication>
#include <QFileDialog>

QString QtFileDialogService::openFile(const QString& caption, const QString& filter, const QString& dir) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, dir, toQtFilter(filter));
}

QString QtFileDialogService::saveFile(const QString& caption, const QString& filter, const QString& defaultSuffix,
                                      const QString& proposedName) {
    QFileDialog d(QApplication::activeWindow(), caption, QString(), toQtFilter(filter));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(defaultSuffix);
    // The file the operator names is replaced without a further question, as the callers expect.
    d.setOption(QFileDialog::DontConfirmOverwrite);
    if (!proposedName.isEmpty())
        d.selectFile(proposedName);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().first();
}

QString QtFileDialogService::directory(const QString& caption, const QString& dir) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, dir);
}
