#pragma once

#include <QDialog>

class DataSet;
class DBGrid;
class DBNavigator;
class QLabel;
class QLineEdit;
class QPushButton;

// The make-up table: builds 补考表 from the grades of 成绩表 and shows one school's rows in an
// editable grid.
class TFormBKBM : public QDialog {
    Q_OBJECT
public:
    explicit TFormBKBM(QWidget* parent = nullptr);

    void FormShow();
    void BitBtn1Click(); // generation
    void Button2Click(); // 显示报名数据

    QPushButton* BitBtn1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button2 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    DataSet* ADOQuery2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
