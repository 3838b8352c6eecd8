#pragma once

#include <QDialog>
#include <QStringList>

class DataSet;
class DBGrid;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The checking window: the candidate lookup in its upper-left group, the validation runs and
// their log below it and on the right.
class TFormJY_CSBMB : public QDialog {
    Q_OBJECT
public:
    explicit TFormJY_CSBMB(QWidget* parent = nullptr);

    void Button1Click();     // 开始查询信息
    void DBGrid1CellClick(); // the grid's current row
    void Button3Click();     // 开始校验
    void Button4Click();     // 保存校验日志
    void CheckBox8Click();   // 删除空格 follows 姓名异常
    // Shows the photograph file, or "空白" when there is none; a file that is no picture throws.
    void showPhoto(const QString& path);

    // The check log as it stands (before the first press: one empty line).
    const QStringList& logLines() const { return m_log; }

    QGroupBox* GroupBox1 = nullptr; // 查询报名信息
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPushButton* Button1 = nullptr;

    QGroupBox* GroupBox2 = nullptr; // 校验报名信息
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* JY_CHQK = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox9 = nullptr;  // 校验身份证号校验位
    QCheckBox* CheckBox10 = nullptr; // 身份证重复报名
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

    QFrame* Panel1 = nullptr;
    QLineEdit* Edit24 = nullptr; // 学业水平测试号
    QLineEdit* Edit5 = nullptr;  // 班级
    QLineEdit* Edit6 = nullptr;  // 姓名
    QLineEdit* Edit25 = nullptr; // 身份证号
    QLineEdit* Edit2 = nullptr;  // 籍贯
    QLineEdit* Edit42 = nullptr; // 备注
    QLabel* Image1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label12 = nullptr; // how many the lookup found

    DBGrid* DBGrid1 = nullptr;
    DataSet* ADOQuery3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

protected:
    // The grid and the log take what the window is enlarged by.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showRow();

    QStringList m_log{QString()};
    bool m_checking = false;
};
