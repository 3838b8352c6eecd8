#pragma once

#include <QDialog>

class DBGrid;
class DBNavigator;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TData;

// The modification window: the candidates of one school on the shared query QR1, four fields of
// the chosen candidate to correct, and the deletion of a candidate.
class TFormSJXG : public QDialog {
    Q_OBJECT
public:
    explicit TFormSJXG(QWidget* parent = nullptr);
    ~TFormSJXG() override;
    // The grid and the navigator show the data module's QR1 (the module is created after this window).
    void bindData(TData* data);

    void Button1Click(); // 显示数据
    void GridCellClick();
    void Button2Click(); // 修改
    void Button3Click(); // 保存
    void Button5Click(); // 删除
    void Button4Click(); // 退出
    void Button6Click(); // 历史

    // The edit key: the TestNumber of the row being changed, empty while browsing.
    QString editKey() const { return m_key; }

    DBGrid* Grid = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label7 = nullptr;

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field(int f) const;
    QCheckBox* choice(int f) const;
    void fillFields();
    // Whether an enabled field holds another text than its column in the current row.
    bool typedSomething() const;
    // Opens the school of Edit1 and Edit2 on QR1 and shows the count.
    void loadSchool();
    // Reads what the grid shows again, where it was, with its count.
    void rereadList();
    void browse(); // fields and 保存 disabled, no edit key

    TData* m_data = nullptr;
    QString m_key;
    bool m_editing = false;
};
