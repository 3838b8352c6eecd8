#pragma once

#include <QDialog>

class QPushButton;
class QTableWidget;

// The summary window: one line per school with its first and last sequence numbers, count of
// candidates and count of vacant numbers, shown on screen only.
class TFormSC_JKB : public QDialog {
    Q_OBJECT
public:
    explicit TFormSC_JKB(QWidget* parent = nullptr);

    void Button1Click(); // 生成简况表

    QPushButton* Button1 = nullptr;
    QTableWidget* SGrid1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    void setCell(int row, int column, const QString& text);
};
