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

    // The status bar names the data folder, and the demonstration mode when it runs; with neither
    // a reader library nor a camera found, it points a newcomer to the demonstration mode.
    void setDemo(bool demo, bool noDevices = false);
    static inline const QString kDemoHint =
        QStringLiteral("　　未找到读卡器和摄像头：用 xcbm --demo 启动，可以用演示读卡器和演示摄像头试用本程序");

    void N15Click(); // 数据库压缩
    void N6Click();  // 清空数据库
    void N26Click(); // 数据备份
    void N27Click(); // 数据恢复

private:
    QMenu* addMenu(const char* name, const QString& caption);
    QAction* addEntry(QMenu* menu, const char* name, const QString& caption);
    void addSeparator(QMenu* menu, const char* name);

    QFrame* Panel1 = nullptr;
    QLabel* m_status = nullptr;
};
