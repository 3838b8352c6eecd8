#pragma once

namespace reports {

// The verbs that print (print-stubs).
void registerReportVerbs();

} // namespace reports
