#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The score import: appends a score file's 学生表 to 成绩表 while 成绩表 is empty, and offers to
// empty it while it holds rows.
class TFormCJ_SJDR : public QDialog {
    Q_OBJECT
public:
    explicit TFormCJ_SJDR(QWidget* parent = nullptr);

    void Button1Click(); // 数据库位置: chooses the score file
    void Button2Click(); // 开始导入
    void Button3Click(); // 退出

    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

private:
    QString m_filter; // the open dialog's filter, kept from one press to the next
};
