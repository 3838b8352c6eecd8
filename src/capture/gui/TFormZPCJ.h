#pragma once

#include "capture/gui/FacePlacement.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QRect>

#include <memory>

class Camera;
class DataSet;
class DBGrid;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TData;
class VideoView;

// The photo window: the live camera picture with the crop frame, the capture of a candidate's
// photo, and the roster of one school's candidates to photograph in turn.
class TFormZPCJ : public QDialog {
    Q_OBJECT
public:
    explicit TFormZPCJ(QWidget* parent = nullptr);
    ~TFormZPCJ() override;
    // The grid shows the data module's QR1 (the module is created after this window).
    void bindData(TData* data);
    // The photo-size window that 设置 opens.
    void setSizeWindow(QDialog* window) { m_sizeWindow = window; }

    // Centre of the crop frame in capture-picture coordinates, one for the whole program.
    static QPoint FrameCenter;
    int PhotoWidth = 168;
    int PhotoHeight = 240;
    QRect CropFrame() const;

    // Camera side.
    void DeviceList();
    void cbsbSelect();
    void DrawCropFrame(const QRect& rect);
    void Button2Click(); // ↑
    void Button3Click(); // ↓
    void Button4Click(); // →
    void Button5Click(); // ←
    void VideoWindowMouseDown();
    void VideoWindowMouseMove(int x, int y);
    void VideoWindowMouseUp();
    void ShootPhoto();
    void SavePhoto(const QRect& rect);
    void ShowPhoto(const QString& path);
    void FitPhotoBox(int width, int height);
    void SaveImageClick();
    void SetupClick();
    void FormCloseQuery();
    bool dragging() const { return m_dragging; }
    // Face placement: the check box "自动对准人脸", and the step run at each new picture.
    void CheckBox1Click();
    void PlaceFace();

    // Roster side.
    void ClassList();
    void Edit1Change();
    void Edit2KeyPress(); // Enter
    void ComboBox4Change();
    void DBGrid1CellClick();
    void NextXSClick();
    void priorXSClick();
    void Edit3KeyDown(); // Enter
    void CheckClick();
    void ChCloseClick();
    void ShowCurrentCandidate();

    QComboBox* cbsb = nullptr;
    VideoView* VideoWindow = nullptr;
    QPushButton *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr;
    QPushButton* SaveImage = nullptr;
    QPushButton* Setup = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel *Label4 = nullptr, *Label7 = nullptr;
    QFrame *Panel7 = nullptr, *Panel8 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label5 = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QLabel *Label6 = nullptr, *Label8 = nullptr;
    QPushButton *NextXS = nullptr, *priorXS = nullptr, *Check = nullptr;
    QFrame* Panel12 = nullptr;
    QPushButton* ChClose = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    void hideEvent(QHideEvent* event) override; // the window closes
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DataSet* roster() const;
    void LoadRoster(bool withClass);
    void moveAfterCapture();
    void showRow(); // Edit3 and Label6 from the current row
    QString currentPhoto() const;
    bool keyDown(int key);
    void watchCamera(Camera* camera);
    // The operator moved the frame (arrows, dragging): face placement keeps the offset.
    void operatorMoved(const QPoint& d);

    TData* m_data = nullptr;
    QPointer<QDialog> m_sizeWindow;
    QPointer<Camera> m_watched;
    bool m_dragging = false;
    std::unique_ptr<face::Detector> m_faces;
    face::Smoother m_smoother;
    QPoint m_faceOffset;
    // The photo file the preview shows, as it was when read.
    QString m_shownPath;
    QDateTime m_shownTime;
    qint64 m_shownSize = -1;
};
