#pragma once

#include <QMainWindow>

class QAction;
class QFrame;
class QLabel;
class QMenu;

// The main window: a menu over an empty panel. Every function window opens from the menu.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("青岚省普通高中学业水平测试报名系统");

    explicit TFormMain(QWidget* parent = nullptr);
    // Enables the entries whose windows exist.
    void updateMenu();
    QAction* entry(const QString& name) const;

    // The status bar names the data folder, and the demonstration mode when it runs.
    void setDemo(bool demo);

    void N15Click(); // 数据库压缩
    void N6Click();  // 清空数据库

private:
    QMenu* addMenu(const char* name, const QString& caption);
    QAction* addEntry(QMenu* menu, const char* name, const QString& caption);
    void addSeparator(QMenu* menu, const char* name);

    QFrame* Panel1 = nullptr;
    QLabel* m_status = nullptr;
};
