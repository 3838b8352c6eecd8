#pragma once

#include "platform/FileDialogService.h"

class QtFileDialogService : public FileDialogService {
public:
    QString openFile(const QString& caption, const QString& filter, const QString& dir) override;
    QString saveFile(const QString& caption, const QString& filter, const QString& defaultSuffix,
                     const QString& proposedName) override;
    QString directory(const QString& caption, const QString& dir) override;
};

// Qt's own file dialog sized so that its details (the date column last) are not cut.
class QFileDialog;
void fitDetails(QFileDialog& dialog);
