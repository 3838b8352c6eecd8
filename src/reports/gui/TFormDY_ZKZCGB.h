#pragma once

#include <QDialog>

class DataSet;
class DBGrid;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace stubs {
struct Selection;
}

// The exam-room stub table: selects candidates by all, one class or a SubNumber range, shows them
// and prints 30 stubs to an exam room and a page through the print preview.
class TFormDY_ZKZCGB : public QDialog {
    Q_OBJECT
public:
    explicit TFormDY_ZKZCGB(QWidget* parent = nullptr);

    void Button1Click();      // 浏览信息
    void Button4Click();      // 打印校对信息表
    void RadioButton1Click(); // 班级打印 enables the class box

    QRadioButton* RadioButtonQBDY = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QLineEdit* EditQSHM = nullptr;
    QLineEdit* EditJSHM = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Image1 = nullptr;
    DataSet* ADOQueryKCBPB = nullptr;

private:
    stubs::Selection selection() const;
    // Runs the selection into the grid; returns its number of rows. Throws DbError.
    int runSelection();
    void showPhoto(const QImage& image);
};
