#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The export window: the registration data of a county or a school into a new database file, and
// its photos into a folder. A run shows its share done in ProgressBar1 and can be cancelled with
// Button3; a cancelled data export removes its unfinished file.
class TFormSJDC : public QDialog {
    Q_OBJECT
public:
    explicit TFormSJDC(QWidget* parent = nullptr);

    void Button1Click(); // 数据导出
    void Button2Click(); // 相片导出
    void Button3Click(); // 取消

    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void exportData(bool makeup);
    bool step(qint64 done, qint64 total);
    void setRunning(bool on);

    bool m_running = false;
    bool m_cancel = false;
};
