/*
 * Lets the operator type a photo width and height and hands them to the photo window. The
 * constructor builds the controls and wires both buttons; Button1Click reads the two fields,
 * checks their range, updates the photo window, stores the size through photosize::write and
 * closes. Setting the photo window beforehand is optional: without it the size is only stored.
 */
#include "capture/gui/TFormZPSZ.h"

#include "base/Guard.h"
#include "base/Text.h"
#include "capture/media/Photo.h"
#include "capture/Roster.h"
#include "capture/Texts.h"
#include "capture/gui/TFormZPCJ.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace t = capture::texts;

TFormZPSZ::TFormZPSZ(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormZPSZ"));
    setWindowTitle(t::kSizeCaption);
    resize(287, 199);

    GroupBox1 = new QGroupBox(t::kSizeGroup, this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(12, 12, 263, 120);
    auto* l1 = new QLabel(t::kWidthLabel, GroupBox1);
    l1->setObjectName(QStringLiteral("Label1"));
    l1->move(30, 40);
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(90, 36, 130, 26);
    auto* l2 = new QLabel(t::kHeightLabel, GroupBox1);
    l2->setObjectName(QStringLiteral("Label2"));
    l2->move(30, 80);
    Edit2 = new QLineEdit(GroupBox1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(90, 76, 130, 26);

    Button1 = new QPushButton(t::kOk, this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(50, 150, 80, 30);
    Button2 = new QPushButton(t::kCloseButton, this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(157, 150, 80, 30);
    // QDialog makes its push buttons auto-default, so without this Enter in Edit1 or Edit2 would
    // click one of them.
    for (QPushButton* b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(Button1, &QPushButton::clicked, this, &TFormZPSZ::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormZPSZ::Button2Click);
}

void TFormZPSZ::Button1Click() {
    guarded([this] {
        // A field that is no whole number ends here with the conversion's error; nothing changes.
        const long long w = text::toInt(text::trim(Edit1->text()));
        const long long h = text::toInt(text::trim(Edit2->text()));
        // Each side must be from 2 up to half the camera picture: for 640 × 480, 320 × 240 passes
        // and 321 × 240 is refused. A refusal leaves the window open with the typed text.
        if (w < 2 || h < 2 || w > photo::kPictureWidth / 2 || h > photo::kPictureHeight / 2) {
            messages().info(t::kSizeRefused);
            return;
        }
        // The range check comes first, so narrowing from long long cannot lose digits.
        const int width = static_cast<int>(w), height = static_cast<int>(h);
        if (m_photoWindow) {
            m_photoWindow->PhotoWidth = width;
            m_photoWindow->PhotoHeight = height;
            m_photoWindow->FitPhotoBox(width, height);
        }
        const bool saved = photosize::write(QSize(width, height));
        if (m_photoWindow) {
            m_photoWindow->Label7->setText(t::sizeAfterChange(width, height));
            m_photoWindow->Label7->adjustSize();
        }
        // The photo window already has the new size here, so a failed write loses only the stored
        // copy, and the window still closes.
        if (!saved)
            messages().error(t::kSettingsNotWritten);
        close();
    });
}

void TFormZPSZ::Button2Click() {
    close();
}
