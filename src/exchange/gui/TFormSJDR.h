#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The import window: registration data from a dBase table, an Excel workbook or an Access file,
// or photos from a folder. A run shows its share done in ProgressBar1, repaints between rows and
// can be cancelled with Button5 between rows.
class TFormSJDR : public QDialog {
    Q_OBJECT
public:
    explicit TFormSJDR(QWidget* parent = nullptr);

    void Button1Click(); // 数据库位置:
    void Button2Click(); // 开始导入
    void Button3Click(); // 退出
    void Button4Click(); // 照片库位置:
    void Button5Click(); // 取消 (a running import stops after the row at hand)
    bool running() const { return m_running; }

    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button4 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    void closeEvent(QCloseEvent* event) override;

private:
    void runDataImport(const QString& path);
    void runPhotoImport();
    bool step(qint64 done, qint64 total);
    void flushMemo();
    void setRunning(bool on);

    bool m_running = false;
    bool m_cancel = false;
    QStringList m_pendingMemo;   // lines not yet in Memo1, added in one go when events are let through
    QString m_pendingLabel;      // the progress line not yet in Label2 (null: none)
    QElapsedTimer m_sinceEvents; // since events were last let through during a run
};
