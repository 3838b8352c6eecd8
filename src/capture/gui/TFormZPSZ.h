#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;
class TFormZPCJ;

// The photo-size window: a new PhotoWidth × PhotoHeight for the photo window, which takes effect
// at once and is kept in setup.ini.
class TFormZPSZ : public QDialog {
    Q_OBJECT
public:
    explicit TFormZPSZ(QWidget* parent = nullptr);
    // The photo window whose size this window sets.
    void setPhotoWindow(TFormZPCJ* window) { m_photoWindow = window; }

    void Button1Click(); // 确定
    void Button2Click(); // 关闭

    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

private:
    TFormZPCJ* m_photoWindow = nullptr;
};
