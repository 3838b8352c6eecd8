#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

// The card-reader port settings: USB, or a serial port with its baud rate, written to setup.ini.
// The window never reads the settings file; every showing starts in USB mode.
class TFormPZ_DKQ : public QDialog {
    Q_OBJECT
public:
    explicit TFormPZ_DKQ(QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QComboBox* ComboBox2;
    QCheckBox* CheckBox1;
    QPushButton* Button1;
    QPushButton* Button2;

    void FormShow();
    void CheckBox1Click();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setSerialEnabled(bool on);
};
