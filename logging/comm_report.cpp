// The report's text and file come with the diagnostics feature; until then a
// port open writes nothing here.
#include "logging/comm_report.h"

namespace trelvix {

void WriteCommReport(const platform::COMMPROP&, const platform::DCB&, const platform::COMMTIMEOUTS&,
                     uint32_t, const platform::COMSTAT&) {}

}  // namespace trelvix
