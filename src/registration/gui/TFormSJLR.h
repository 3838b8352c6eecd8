#pragma once

#include <QDialog>
#include <QHash>
#include <QMap>
#include <QSet>

#include <functional>

class DataSet;
class DBListPanel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

// The registration window: candidates entered one by one (typed or read from an identity card)
// on the first page, the sequence-number pool of each class on the second.
class TFormSJLR : public QDialog {
    Q_OBJECT
public:
    explicit TFormSJLR(QWidget* parent = nullptr);

    // Handlers, named after control and event.
    void FormShow();
    void Button1Click(); // 保存
    void Button2Click(); // 退出
    void Button3Click(); // 重填
    void Button4Click(); // 获取报名库最大顺序号
    void Button5Click(); // 设置顺序号
    void Button8Click(); // 读二代身份证
    void Button9Click(); // 自动读二代身份证
    void ComboBox2Change();
    void ComboBox4Change();
    void Timer1Timer();
    void OnAppMessage();

    // The reader port and the automatic-reading flag.
    int port() const { return m_port; }
    bool autoReading() const { return m_autoReading; }
    // The blocking wait between reader attempts; tests record it instead of sleeping.
    void setWait(std::function<void(int ms)> wait) { m_wait = std::move(wait); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildEntryPage();
    QWidget* buildPoolPage();
    QLineEdit* edit(QWidget* parent, int number, int limit = 0);
    QComboBox* combo(QWidget* parent, const char* name, const QStringList& items, const QString& text);
    QPushButton* button(QWidget* parent, const char* name, const QString& caption);
    void moveOnAt(QLineEdit* from, int length, QWidget* to);
    void moveOnEnter(QWidget* from, QWidget* to);
    // Handler wrapper: errors reach the standard error box, and a timer tick is not taken meanwhile.
    template <class F> void handler(F&& f);
    // One card read and saved; automatic: a failed save stops automatic reading.
    bool readCard(bool automatic = false);
    void stopAutoReading(const QString& name);
    bool save();
    void showPoolList();
    void emptyFields(int from);
    void offer(const QString& sequence);
    // The number on offer, asked again: another desk may have saved it meanwhile.
    void refreshOffer();
    QLineEdit* box(int number) const;

    QTabWidget* PageControl1 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr;
    QLineEdit *Edit24 = nullptr, *Edit25 = nullptr, *Edit27 = nullptr, *Edit42 = nullptr;
    QLineEdit *Edit39 = nullptr, *Edit40 = nullptr, *Edit41 = nullptr, *Edit43 = nullptr;
    QList<QLineEdit*> m_idBoxes, m_phoneBoxes;
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr;
    QPushButton *Button8 = nullptr, *Button9 = nullptr;
    QLabel* Label13 = nullptr;
    DBListPanel *m_list = nullptr, *m_poolList = nullptr;
    DataSet *ADOQuery4 = nullptr, *ADOQuery5 = nullptr;
    QTimer* Timer1 = nullptr;
    QHash<QObject*, QWidget*> m_enterMoves;
    QSet<QObject*> m_enterPresses; // boxes whose Enter also presses the button it moves to
    QMap<int, QLineEdit*> m_edits;

    int m_port = 0;
    bool m_autoReading = false;
    // The number the window last offered from the class pool (see NumberSource::Offered).
    QString m_offered;
    QString m_cardNote; // what the last card read has to tell in the status line
    QString m_stopNote; // the status line's word that automatic reading stopped at an unsaved card
    int m_busy = 0;
    std::function<void(int)> m_wait;
};
