#include "platform/gui/QtFileDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

void fitDetails(QFileDialog& d) {
    // Qt's own dialog (a desktop without a dialog of its own) opened narrower than its details, and
    // the date column was cut: the sizes, kinds and dates take what they need, the name the rest.
    if (auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* h = tree->header();
        h->setStretchLastSection(false);
        h->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < h->count(); ++c)
            h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    d.resize(qMax(d.width(), 820), qMax(d.height(), 480));
}

namespace {

QString run(QFileDialog& d) {
    fitDetails(d);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().first();
}

} // namespace

QString QtFileDialogService::openFile(const QString& caption, const QString& filter, const QString& dir) {
    QFileDialog d(QApplication::activeWindow(), caption, dir, toQtFilter(filter));
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    return run(d);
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
    return run(d);
}

QString QtFileDialogService::directory(const QString& caption, const QString& dir) {
    QFileDialog d(QApplication::activeWindow(), caption, dir);
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly);
    return run(d);
}
