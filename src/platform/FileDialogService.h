#pragma once

#include <QString>

// Open and save dialogs, replaceable by tests. A filter is written as the platform's dialogs take
// it: "文本文件(*.txt)|*.txt" pairs of description and pattern separated by "|". An empty result
// means the operator cancelled.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    virtual QString openFile(const QString& caption, const QString& filter, const QString& dir = {}) = 0;
    virtual QString saveFile(const QString& caption, const QString& filter, const QString& defaultSuffix,
                             const QString& proposedName = {}) = 0;
    virtual QString directory(const QString& caption, const QString& dir = {}) = 0;
};

FileDialogService& fileDialogs();
void setFileDialogs(FileDialogService* service);

// "文本文件(*.txt)|*.txt" -> "文本文件(*.txt) (*.txt)" for Qt's dialogs.
QString toQtFilter(const QString& filter);
