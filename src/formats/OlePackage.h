#pragma once

#include <QByteArray>

// Access keeps a picture inserted as a file in an OLE "Package" object: an Access OLE head, an
// OLE 1.0 embedded object of class "Package" and the packager's own data with the file's bytes.
namespace formats {

// The file a Package object holds when it is a JPEG; otherwise the bytes unchanged.
QByteArray unwrapOlePackage(const QByteArray& ole);

} // namespace formats
