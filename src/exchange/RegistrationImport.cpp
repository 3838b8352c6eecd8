#include "exchange/RegistrationImport.h"

#include "base/DbError.h"

namespace exchange {

ImportOutcome importDbf(const QString&, const QString&, const ImportSink&) {
    throw DbError(QStringLiteral("not built yet"));
}

ImportOutcome importExcel(const QString&, const QString&, const ImportSink&) {
    throw DbError(QStringLiteral("not built yet"));
}

} // namespace exchange
