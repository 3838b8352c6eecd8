#include "capture/gui/TFormZPCJ.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Guard.h"
#include "base/Text.h"
#include "capture/media/Photo.h"
#include "capture/Roster.h"
#include "capture/Texts.h"
#include "platform/media/Camera.h"
#include "platform/gui/TypingLimit.h"
#include "platform/gui/VideoView.h"
#include "store/DataSet.h"
#include "store/TData.h"
#include "store/gui/DBGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>

namespace t = capture::texts;

// Holds (0, 0) until cbsbSelect centres it for the picked device.
QPoint TFormZPCJ::FrameCenter;

namespace {

constexpr int kVideoLeft = 16, kVideoTop = 16, kVideoWidth = 401, kVideoHeight = 345;
constexpr int kPreviewTop = 73;
constexpr int kRosterLeft = 650; // the roster side, right of the preview box
constexpr int kSubNumberTyping = 14;

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the edit boxes, never to a button.
    b->setAutoDefault(false);
    b->setDefault(false);
    // Tab and the letters drive the window; a button must not keep them from Edit3's capture.
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(geometry);
    return b;
}

// The label takes the size of its caption at once, because the constructor places Label7 by
// Label4's width. A label whose text changes later has to be resized again by its caller.
QLabel* label(QWidget* parent, const char* name, const QString& caption, const QPoint& at) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(at);
    l->adjustSize();
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

// The size is in pixels because the window is laid out at fixed pixel positions; a point size
// would grow with the screen's DPI and overrun them. The families are tried in order, so the later
// ones serve systems without the first.
QFont songti(int pixels, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

TFormZPCJ::TFormZPCJ(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormZPCJ"));
    setWindowTitle(t::kCaption);
    // The layout is placed by pixels: the window has one size.
    setFixedSize(882, 648);

    // Camera side.
    auto* panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setGeometry(0, 0, 640, 648);
    VideoWindow = new VideoView(panel1);
    VideoWindow->setObjectName(QStringLiteral("VideoWindow"));
    VideoWindow->setGeometry(kVideoLeft, kVideoTop, kVideoWidth, kVideoHeight);

    // On the window itself, above the roster side: a wide photo size must not cut the preview off.
    Panel7 = new QFrame(this);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    Panel7->setAutoFillBackground(true);
    Panel7->setPalette(QPalette(QColor(0xFF, 0x00, 0xFF)));
    Panel7->setGeometry(kVideoLeft + kVideoWidth + 30, kPreviewTop, 10, 10);
    Panel8 = new QFrame(Panel7);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    Panel8->setAutoFillBackground(true);
    Panel8->setPalette(QPalette(Qt::white));
    Panel8->setGeometry(1, 1, 8, 8);
    Image1 = new QLabel(Panel8);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Drawn unscaled from the top-left corner.
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label5 = new QLabel(t::kBlank, Panel8);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setFont(songti(40, true));
    Label5->setAlignment(Qt::AlignCenter);
    Label5->adjustSize();

    Label4 = label(panel1, "Label4", t::kSizeLabel, QPoint(447, 336));
    Label7 = label(panel1, "Label7", QString(), QPoint(447 + Label4->width() + 4, 336));
    Setup = button(panel1, "Setup", t::kSetup, QRect(447, 362, 90, 28));
    Setup->setToolTip(t::kSetupHint);

    label(panel1, "Label1", t::kDeviceLabel, QPoint(16, 382));
    cbsb = new QComboBox(panel1);
    cbsb->setObjectName(QStringLiteral("cbsb"));
    cbsb->setEditable(false);
    cbsb->setPlaceholderText(t::kPickDevice);
    cbsb->setGeometry(90, 377, 327, 26);

    constexpr int ax = 16, ay = 416, as = 33;
    Button2 = button(panel1, "Button2", t::kUp, QRect(ax + as, ay, as, as));
    Button5 = button(panel1, "Button5", t::kLeft, QRect(ax, ay + as, as, as));
    Button4 = button(panel1, "Button4", t::kRight, QRect(ax + 2 * as, ay + as, as, as));
    Button3 = button(panel1, "Button3", t::kDown, QRect(ax + as, ay + 2 * as, as, as));
    SaveImage = button(panel1, "SaveImage", t::kShoot, QRect(140, 424, 150, 84));
    SaveImage->setToolTip(t::kShootHint);
    CheckBox1 = new QCheckBox(t::kFacePlacement, panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setFocusPolicy(Qt::NoFocus);
    CheckBox1->setToolTip(t::kFacePlacementHint);
    CheckBox1->setGeometry(300, 424, 160, 24);
    QFont big = SaveImage->font();
    big.setPixelSize(18);
    big.setBold(true);
    SaveImage->setFont(big);

    Label6 = new QLabel(panel1);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setFont(songti(16, true));
    Label6->setStyleSheet(QStringLiteral("color: #FF0000"));
    Label6->setGeometry(16, 528, 610, 24);
    label(panel1, "Label3", t::kSubNumberLabel, QPoint(16, 572));
    Edit3 = edit(panel1, "Edit3", QRect(150, 566, 170, 28));
    QFont bold = Edit3->font();
    bold.setBold(true);
    Edit3->setFont(bold);
    limitTyping(Edit3, kSubNumberTyping);
    priorXS = button(panel1, "priorXS", t::kPrior, QRect(340, 566, 130, 30));
    priorXS->setToolTip(t::kNextHint);
    NextXS = button(panel1, "NextXS", t::kNext, QRect(480, 566, 130, 30));
    NextXS->setToolTip(t::kNextHint);

    // Roster side.
    auto* panel2 = new QFrame(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setGeometry(kRosterLeft, 0, 232, 648);
    GroupBox1 = new QGroupBox(t::kExamTypeGroup, panel2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 8, 231, 52);
    auto* types = new QHBoxLayout(GroupBox1);
    RadioButton1 = new QRadioButton(t::kCurrentExam, GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(t::kMakeupExam, GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    types->addWidget(RadioButton1);
    types->addWidget(RadioButton2);
    // Under its title in a CJK font the group's margins left the buttons half their height: the
    // margins go, and the group takes the height its buttons need (up to the county code's row).
    types->setContentsMargins(9, 0, 9, 0);
    GroupBox1->resize(GroupBox1->width(), qBound(52, GroupBox1->sizeHint().height(), 60));
    label(panel2, "Label9", t::kCountyLabel, QPoint(0, 74));
    Edit1 = edit(panel2, "Edit1", QRect(77, 70, 154, 26));
    limitTyping(Edit1, 4);
    label(panel2, "Label10", t::kSchoolLabel, QPoint(0, 106));
    Edit2 = edit(panel2, "Edit2", QRect(77, 102, 154, 26));
    limitTyping(Edit2, 4);
    label(panel2, "Label11", t::kClassLabel, QPoint(0, 138));
    ComboBox4 = new QComboBox(panel2);
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    ComboBox4->setEditable(true);
    ComboBox4->setInsertPolicy(QComboBox::NoInsert);
    ComboBox4->setGeometry(77, 134, 154, 26);

    DBGrid1 = new DBGrid(panel2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(0, 168, 231, 408);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Panel12 = new QFrame(panel2);
    Panel12->setObjectName(QStringLiteral("Panel12"));
    Panel12->setGeometry(0, 168, 231, 408);
    Panel12->setFrameShape(QFrame::Box);
    auto* title = new QLabel(t::kMissingTitle, Panel12);
    title->setObjectName(QStringLiteral("Label12"));
    title->setAutoFillBackground(true);
    title->setStyleSheet(QStringLiteral("background: #0000FF; color: #FFFFFF; padding-left: 4px"));
    title->setGeometry(1, 1, 229, 22);
    ChClose = new QPushButton(t::kClose, Panel12);
    ChClose->setObjectName(QStringLiteral("ChClose"));
    ChClose->setAutoDefault(false);
    ChClose->setFocusPolicy(Qt::NoFocus);
    ChClose->setGeometry(207, 2, 20, 20);
    Memo1 = new QPlainTextEdit(Panel12);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(1, 23, 229, 384);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The "%20s%8s" columns line up only where a Chinese character is two cells wide.
    QFont mono;
    mono.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("WenQuanYi Zen Hei Mono"),
                      QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    Memo1->setFont(mono);
    Panel12->hide();
    Label8 = label(panel2, "Label8", t::kCountPrefix, QPoint(0, 584));
    Label8->setFont(songti(14, false));
    Label8->resize(231, 20);
    Check = button(panel2, "Check", t::kCheck, QRect(0, 608, 231, 30));
    Check->setToolTip(t::kCheckHint);

    Panel7->raise();

    connect(cbsb, &QComboBox::activated, this, [this] { guarded([this] { cbsbSelect(); }); });
    connect(Button2, &QPushButton::clicked, this, &TFormZPCJ::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFormZPCJ::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFormZPCJ::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TFormZPCJ::Button5Click);
    connect(SaveImage, &QPushButton::clicked, this, &TFormZPCJ::SaveImageClick);
    connect(CheckBox1, &QCheckBox::toggled, this, &TFormZPCJ::CheckBox1Click);
    connect(Setup, &QPushButton::clicked, this, &TFormZPCJ::SetupClick);
    connect(Edit1, &QLineEdit::textChanged, this, &TFormZPCJ::Edit1Change);
    connect(Edit2, &QLineEdit::returnPressed, this, &TFormZPCJ::Edit2KeyPress);
    connect(ComboBox4, &QComboBox::currentTextChanged, this, &TFormZPCJ::ComboBox4Change);
    // A class picked, the keys are for the picture: an arrow or a Tab left in the class box would
    // change the class and photograph a candidate of another class.
    connect(ComboBox4, &QComboBox::activated, this, [this] { VideoWindow->setFocus(); });
    connect(DBGrid1, &DBGrid::cellClicked, this, &TFormZPCJ::DBGrid1CellClick);
    connect(NextXS, &QPushButton::clicked, this, &TFormZPCJ::NextXSClick);
    connect(priorXS, &QPushButton::clicked, this, &TFormZPCJ::priorXSClick);
    connect(Edit3, &QLineEdit::returnPressed, this, &TFormZPCJ::Edit3KeyDown);
    connect(Check, &QPushButton::clicked, this, &TFormZPCJ::CheckClick);
    connect(ChClose, &QPushButton::clicked, this, &TFormZPCJ::ChCloseClick);

    // FormCreate
    guarded([this] { DeviceList(); });
    guarded([this] { ClassList(); });
    // The window sees every key before its focused control, but only while it is active.
    qApp->installEventFilter(this);
    m_dragging = false;
    const QSize size = photosize::read();
    PhotoWidth = size.width();
    PhotoHeight = size.height();
    Label7->setText(t::sizeAtStart(PhotoWidth, PhotoHeight));
    Label7->adjustSize();
    FitPhotoBox(PhotoWidth, PhotoHeight);
    ShowPhoto(QString());
}

// The filter goes first, so that no application event reaches a half-destroyed window.
// FormCloseQuery is called here because a hide event raised later, in the base class destructors,
// no longer reaches this class's hideEvent and the camera would keep running.
TFormZPCJ::~TFormZPCJ() {
    qApp->removeEventFilter(this);
    if (isVisible())
        FormCloseQuery();
}

// Passing null detaches the grid; from then on roster() throws and showRow shows empty fields.
void TFormZPCJ::bindData(TData* data) {
    m_data = data;
    DBGrid1->setDataSet(data ? data->QR1 : nullptr);
}

// Callers use the result without a null check, so each call belongs inside guarded().
DataSet* TFormZPCJ::roster() const {
    if (!m_data)
        throw DbError(QStringLiteral("无法对已关闭的数据集进行操作。"));
    return m_data->QR1;
}

// Worked out afresh at each call, so a changed photo size counts from the next drawing or capture
// on.
QRect TFormZPCJ::CropFrame() const {
    return photo::cropFrame(FrameCenter, QSize(PhotoWidth, PhotoHeight));
}

// ---- Camera side ----

void TFormZPCJ::DeviceList() {
    // Selecting from code does not start the camera: only activated() (the operator's pick) does.
    const QSignalBlocker block(cbsb);
    cbsb->clear();
    cbsb->addItems(camera().deviceNames());
    // No device is shown as picked while the camera is off: the operator's pick starts it.
    cbsb->setCurrentIndex(-1);
}

// Runs at each device pick. Without the early return a second pick would connect the same camera
// again, and PlaceFace would then run twice for one picture. m_watched is a QPointer and turns
// null if the camera object is destroyed, so the disconnect does not touch a dead one.
void TFormZPCJ::watchCamera(Camera* cam) {
    if (m_watched == cam)
        return;
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = cam;
    connect(cam, &Camera::lost, this, [this](const QString& why) { messages().info(t::cameraLost(why)); });
    connect(cam, &Camera::pictureArrived, this, &TFormZPCJ::PlaceFace);
}

// Restarts the camera on the picked device and puts the frame back in the middle. Smoother and
// offset are cleared with it, since both describe movements made over the previous picture.
void TFormZPCJ::cbsbSelect() {
    Camera& cam = camera();
    const int index = cbsb->currentIndex();
    // The list again, as the device was picked from it; the pick stays on its place.
    const QStringList names = cam.deviceNames();
    cam.stop();
    watchCamera(&cam);
    VideoWindow->setCamera(&cam);
    QString why;
    // The list may have shrunk since the pick: with index 1 and one device left, start() is not
    // called, why stays empty and the message falls back to kNoCamera.
    const bool started = index >= 0 && index < names.size() &&
                         cam.start(index, QSize(photo::kPictureWidth, photo::kPictureHeight), &why);
    FrameCenter = photo::centredFrame(VideoWindow->width(), VideoWindow->height());
    m_smoother.reset();
    m_faceOffset = {};
    DrawCropFrame(CropFrame());
    VideoWindow->setFocus();
    if (!started)
        messages().error(t::cameraNotStarted(why.isEmpty() ? t::kNoCamera : why));
}

void TFormZPCJ::DrawCropFrame(const QRect& rect) {
    VideoWindow->setOutline(rect);
}

// Adds the move to the offset that PlaceFace puts on top of the face position. Three clicks to the
// right give (3, 0), and the frame then settles three pixels to the right of where the face alone
// would put it. The smoother is shifted by the same step, so that it does not take the operator's
// move for one of the face.
void TFormZPCJ::operatorMoved(const QPoint& d) {
    m_faceOffset += d;
    m_smoother.shift(d);
}

// The four arrow buttons work alike: move the centre by one pixel, report the same step to
// operatorMoved, redraw. Screen coordinates grow downwards, so up is -1. The arrow keys click
// these buttons too, and a held key repeats the step.
void TFormZPCJ::Button2Click() {
    FrameCenter.ry() -= 1;
    operatorMoved({0, -1});
    DrawCropFrame(CropFrame());
}

void TFormZPCJ::Button3Click() {
    FrameCenter.ry() += 1;
    operatorMoved({0, 1});
    DrawCropFrame(CropFrame());
}

void TFormZPCJ::Button4Click() {
    FrameCenter.rx() += 1;
    operatorMoved({1, 0});
    DrawCropFrame(CropFrame());
}

void TFormZPCJ::Button5Click() {
    FrameCenter.rx() -= 1;
    operatorMoved({-1, 0});
    DrawCropFrame(CropFrame());
}

void TFormZPCJ::VideoWindowMouseDown() {
    m_dragging = true;
}

// The frame centre jumps to the pointer instead of keeping the distance from where it was grabbed.
// The offset gets the difference: from (320, 240) to (330, 236) adds (10, -4). A press without a
// move leaves the frame alone.
void TFormZPCJ::VideoWindowMouseMove(int x, int y) {
    if (!m_dragging)
        return;
    const QPoint before = FrameCenter;
    FrameCenter = photo::pointerToPicture(x, y, VideoWindow->width(), VideoWindow->height());
    operatorMoved(FrameCenter - before);
    DrawCropFrame(CropFrame());
    VideoWindow->setFocus();
}

void TFormZPCJ::VideoWindowMouseUp() {
    m_dragging = false;
}

// Switching off needs no work, because PlaceFace asks the box at each picture. The detector is
// created at the first tick and kept; load() runs at each tick, so a failed load can be tried
// again by ticking the box once more.
void TFormZPCJ::CheckBox1Click() {
    if (!CheckBox1->isChecked())
        return;
    if (!m_faces)
        m_faces = std::make_unique<face::Detector>();
    QString why;
    if (!m_faces->load(&why)) {
        // Placement cannot work here: the box goes back off, the frame stays the operator's.
        const QSignalBlocker block(CheckBox1);
        CheckBox1->setChecked(false);
        messages().info(why);
        return;
    }
    // Movements made while placement was off must not count as an offset from the face.
    m_smoother.reset();
    m_faceOffset = {};
}

// Called for each new camera picture. The face box gives a target centre, the operator's offset is
// added, and the smoother takes one step from the present centre towards it. Both target and step
// are kept inside the picture, so neither the offset nor the smoothing can push the frame over the
// edge.
void TFormZPCJ::PlaceFace() {
    if (!CheckBox1->isChecked() || !m_faces || !m_faces->isLoaded() || !camera().isActive())
        return;
    const QImage picture = camera().previewPicture();
    const std::optional<QRectF> found = m_faces->find(picture);
    if (!found)
        return; // no face in this picture: the frame stays where it is
    // Into the 640 × 480 grid of the frame, whatever size the device delivers.
    const double sx = static_cast<double>(photo::kPictureWidth) / picture.width();
    const double sy = static_cast<double>(photo::kPictureHeight) / picture.height();
    const QRectF box(found->x() * sx, found->y() * sy, found->width() * sx, found->height() * sy);
    const QSize size(PhotoWidth, PhotoHeight);
    const QPoint target = face::keepInside(face::frameCentreFor(box, size) + m_faceOffset, size);
    const QPoint next = face::keepInside(m_smoother.step(FrameCenter, target), size);
    if (next != FrameCenter) {
        FrameCenter = next;
        DrawCropFrame(CropFrame());
    }
}

void TFormZPCJ::ShootPhoto() {
    SavePhoto(CropFrame());
}

// Cuts rect from the latest picture and saves it under Edit3's number. A camera that is off, a
// camera that has delivered nothing yet and a refused capture each end with their own message, and
// the preview stays as it was.
void TFormZPCJ::SavePhoto(const QRect& rect) {
    Camera& cam = camera();
    if (!cam.isActive()) {
        messages().info(t::kNoCamera);
        return;
    }
    const QImage grabbed = cam.latestPicture();
    if (grabbed.isNull()) {
        messages().info(t::kNoPictureYet);
        return;
    }
    const photo::Capture c = photo::capture(grabbed, rect, QSize(PhotoWidth, PhotoHeight), Edit3->text(),
                                            appdir::root(), appdir::photoDir());
    if (!c.refusal.isEmpty()) {
        messages().info(c.refusal);
        return;
    }
    ShowPhoto(c.path);
}

void TFormZPCJ::ShowPhoto(const QString& path) {
    const QFileInfo info(path);
    // The photo a capture has just shown is shown again right after it: no second reading.
    if (!path.isEmpty() && info.isFile() && path == m_shownPath && info.lastModified() == m_shownTime &&
        info.size() == m_shownSize)
        return;
    m_shownPath.clear();
    QImage img;
    if (!path.isEmpty() && info.isFile())
        img = QImageReader(path).read(); // a file that is no picture shows as blank
    if (img.isNull()) {
        Image1->clear();
        Image1->resize(Panel8->size());
        Label5->show();
        return;
    }
    Label5->hide();
    // At its natural size, unless the box is smaller (a photo wider than the space beside the video).
    if (img.width() > Panel8->width() || img.height() > Panel8->height())
        img = img.scaled(Panel8->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Image1->setPixmap(QPixmap::fromImage(img));
    m_shownPath = path;
    m_shownTime = info.lastModified();
    m_shownSize = info.size();
    Image1->setGeometry(0, 0, Panel8->width(), Panel8->height());
}

void TFormZPCJ::FitPhotoBox(int width, int height) {
    // The window keeps its designed size: a photo wider than the gap before the roster side is
    // shown reduced in a box of its proportions, so the box covers no control of the roster.
    const int left = VideoWindow->x() + VideoWindow->width() + 30;
    const int widest = kRosterLeft - 10 - left - 2;
    QSize box(width, height);
    if (width > widest)
        box = QSize(widest, std::max(1, static_cast<int>((static_cast<qint64>(height) * widest + width / 2) / width)));
    if (Panel8->size() == box)
        return;
    Panel7->resize(box.width() + 2, box.height() + 2);
    Panel8->setGeometry(1, 1, box.width(), box.height());
    Image1->setGeometry(0, 0, box.width(), box.height());
    Panel7->move(left, Panel7->y());
    Label5->move((Panel8->width() - Label5->width()) / 2, (Panel8->height() - Label5->height()) / 2);
    Label5->resize(82, Label5->height());
    // The photo on show takes the new box at the next showing.
    m_shownPath.clear();
    resize(882, 648);
}

// The preview must be refreshed before moveAfterCapture, which writes the next candidate's number
// into Edit3, the source of currentPhoto(). The Tab key runs the same three steps.
void TFormZPCJ::SaveImageClick() {
    guarded([this] {
        ShootPhoto();
        ShowPhoto(currentPhoto());
        moveAfterCapture();
    });
}

void TFormZPCJ::SetupClick() {
    if (!m_sizeWindow)
        return;
    // Tied to this window, so that a window manager cannot minimise it alone and leave this one blocked.
    m_sizeWindow->winId();
    winId();
    m_sizeWindow->windowHandle()->setTransientParent(windowHandle());
    m_sizeWindow->exec();
}

// Shared end of hideEvent and the destructor. Dragging is reset because the button release may not
// arrive once the window is hidden.
void TFormZPCJ::FormCloseQuery() {
    camera().stop();
    VideoWindow->update();
    m_dragging = false;
}

void TFormZPCJ::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, such as a restore from the taskbar.
    // Refilling the lists then would clear the device pick while its camera is still running.
    if (event->spontaneous())
        return;
    // FormShow: the lists again; the camera stays off until a device is picked.
    guarded([this] { DeviceList(); });
    guarded([this] { ClassList(); });
    activateWindow();
    setFocus();
}

void TFormZPCJ::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimising is spontaneous too and leaves the camera on.
    if (!event->spontaneous())
        FormCloseQuery();
}

// ---- Roster side ----

void TFormZPCJ::ClassList() {
    // Read before the box is cleared: if this throws, the old entries stay.
    const QStringList classes = roster::classList(appdir::mainDatabase());
    // Filling from code does not reload the roster.
    const QSignalBlocker block(ComboBox4);
    ComboBox4->clear();
    ComboBox4->addItems(classes);
    if (ComboBox4->count() > 0)
        ComboBox4->setCurrentIndex(0);
}

// Moves on by itself once the code is complete: the fourth character of "0312" sends the focus to
// Edit2, while " 031" trims to three and stays.
void TFormZPCJ::Edit1Change() {
    if (text::trim(Edit1->text()).size() == 4)
        Edit2->setFocus();
}

// Loads the roster for the exam type and the two codes, then shows its first candidate. Without
// withClass cls stays unset, which is not the same as an empty class text: that one is passed on
// as a value.
void TFormZPCJ::LoadRoster(bool withClass) {
    if (!RadioButton1->isChecked() && !RadioButton2->isChecked()) {
        messages().info(t::kNoExamType);
        return;
    }
    DataSet* set = roster();
    std::optional<QString> cls;
    if (withClass)
        cls = ComboBox4->currentText();
    roster::load(*set, appdir::mainDatabase(), RadioButton1->isChecked() ? roster::Exam::Current : roster::Exam::Makeup,
                 text::trim(Edit1->text()), text::trim(Edit2->text()), cls);
    Label8->setText(t::kCountPrefix + QString::number(set->recordCount()));
    set->first();
    ShowCurrentCandidate();
}

void TFormZPCJ::Edit2KeyPress() {
    guarded([this] { LoadRoster(false); });
}

void TFormZPCJ::ComboBox4Change() {
    guarded([this] { LoadRoster(true); });
}

// Works without a bound data module, unlike roster(): both texts are then empty. It leaves the
// preview alone, so callers that want the new candidate's photo use ShowCurrentCandidate.
void TFormZPCJ::showRow() {
    const DataSet* set = m_data ? m_data->QR1 : nullptr;
    const QString sub = set ? set->field(QStringLiteral("学业水平测试副号")) : QString();
    const QString name = set ? set->field(QStringLiteral("姓名")) : QString();
    Edit3->setText(sub);
    Label6->setText(t::candidateCaption(name, sub));
}

// Goes by Edit3, not by the roster row, so that it names the photo SavePhoto has just written even
// for a typed number.
QString TFormZPCJ::currentPhoto() const {
    return roster::photoFile(appdir::photoDir(), Edit3->text());
}

void TFormZPCJ::ShowCurrentCandidate() {
    showRow();
    ShowPhoto(currentPhoto());
}

void TFormZPCJ::DBGrid1CellClick() {
    guarded([this] { ShowCurrentCandidate(); });
}

void TFormZPCJ::NextXSClick() {
    guarded([this] {
        DataSet* set = roster();
        if (!set->isActive()) {
            messages().info(t::kNoRoster);
            return;
        }
        set->next();
        ShowCurrentCandidate();
    });
}

void TFormZPCJ::priorXSClick() {
    guarded([this] {
        DataSet* set = roster();
        if (!set->isActive()) {
            messages().info(t::kNoRoster);
            return;
        }
        set->prior();
        ShowCurrentCandidate();
    });
}

// Advances the roster after a capture. The next number is then in Edit3 while the preview still
// belongs to the previous candidate.
void TFormZPCJ::moveAfterCapture() {
    DataSet* set = roster();
    if (!set->isActive()) {
        messages().info(t::kNoRoster);
        return;
    }
    set->next();
    // The preview keeps the photo just taken.
    showRow();
}

// Looks up a typed number. The caption is cleared first, so a number that is not in the roster
// leaves no other candidate's name standing; its photo is looked for all the same. After a hit the
// name is read from the row that locate made current.
void TFormZPCJ::Edit3KeyDown() {
    guarded([this] {
        const QString key = text::trim(Edit3->text());
        Label6->clear();
        DataSet* set = roster();
        if (set->locate(QStringLiteral("学业水平测试副号"), key))
            Label6->setText(t::candidateCaption(set->field(QStringLiteral("姓名")), key));
        ShowPhoto(roster::photoFile(appdir::photoDir(), key));
    });
}

void TFormZPCJ::CheckClick() {
    guarded([this] {
        DataSet* set = roster();
        // The grid does not follow the walk through every row.
        DBGrid1->setUpdatesEnabled(false);
        // The destructor switches the grid's updates back on when missingPhotos throws as well;
        // otherwise the grid would stay frozen.
        struct Resume {
            QWidget* w;
            ~Resume() { w->setUpdatesEnabled(true); }
        } resume{DBGrid1};
        const roster::MissingCheck check = roster::missingPhotos(*set, appdir::photoDir());
        Memo1->clear();
        Memo1->setPlainText(check.lines.join(QLatin1Char('\n')));
        Panel12->show();
        Panel12->raise();
    });
}

void TFormZPCJ::ChCloseClick() {
    Memo1->clear();
    Panel12->hide();
}

// ---- Keys and mouse ----

bool TFormZPCJ::keyDown(int key) {
    // The arrows move the frame; in the class box they would also step the class and reload the
    // roster under the operator's hands, so there they go no further.
    QWidget* focus = QApplication::focusWidget();
    // An editable combo box hands the focus to its inner line edit, hence the ancestor test beside
    // the direct comparison.
    const bool inClassBox = focus && (focus == ComboBox4 || ComboBox4->isAncestorOf(focus));
    // True stops the key here, false lets it go on to the focused control. An arrow in Edit3
    // therefore moves the frame and the text cursor, while A and D do not arrive as text in an
    // input box. Key codes ignore case, so small letters work too.
    switch (key) {
    case Qt::Key_Up:
        Button2->click();
        return inClassBox;
    case Qt::Key_Down:
        Button3->click();
        return inClassBox;
    case Qt::Key_Left:
        Button5->click();
        return inClassBox;
    case Qt::Key_Right:
        Button4->click();
        return inClassBox;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (text::trim(Edit3->text()).isEmpty()) {
            messages().info(t::kTabEmpty);
            return false; // the Tab goes on to move the focus
        }
        guarded([this] {
            ShootPhoto();
            ShowPhoto(currentPhoto());
            moveAfterCapture();
        });
        return true;
    case Qt::Key_D:
        guarded([this] {
            roster()->next();
            ShowCurrentCandidate();
        });
        return true;
    case Qt::Key_A:
        guarded([this] {
            roster()->prior();
            ShowCurrentCandidate();
        });
        return true;
    default:
        return false;
    }
}

// Watches events without taking the mouse away: the video widget still gets its own mouse events,
// and just a key for which keyDown returns true is stopped.
bool TFormZPCJ::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application: the video window's mouse arrives here too.
    if (watched == VideoWindow) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            VideoWindowMouseDown();
            break;
        case QEvent::MouseMove: {
            // Already relative to the video window, as the event was sent to that widget;
            // pointerToPicture gets the same widget's size.
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            VideoWindowMouseMove(p.x(), p.y());
            break;
        }
        case QEvent::MouseButtonRelease:
            VideoWindowMouseUp();
            break;
        default:
            break;
        }
    }
    // While the size window or another window is active, keys pass by, so a digit or Tab typed
    // there does not photograph or move anything.
    if (event->type() != QEvent::KeyPress || QApplication::activeWindow() != this)
        return QDialog::eventFilter(watched, event);
    // A key the focused control leaves travels on to its parents: act on it once, at the first.
    QWidget* first = QApplication::focusWidget();
    // With no focused control the window itself receives the key, so it takes that place in the
    // comparison.
    if (watched != (first ? static_cast<QObject*>(first) : this))
        return QDialog::eventFilter(watched, event);
    return keyDown(static_cast<QKeyEvent*>(event)->key());
}
