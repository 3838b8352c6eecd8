#pragma once

#include "store/DataSet.h"

#include <QObject>

// The data module: one shared candidate query that the photo window and the modification window
// both show; whichever loaded it last decides what both grids hold.
class TData : public QObject {
    Q_OBJECT
public:
    explicit TData(QObject* parent = nullptr) : QObject(parent), QR1(new DataSet(this)) {
        setObjectName(QStringLiteral("Data"));
        QR1->setObjectName(QStringLiteral("QR1"));
    }
    DataSet* const QR1;
};
