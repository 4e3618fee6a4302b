#include "app/hooks.h"

#include "app/shell.h"
#include "config/config_seams.h"
#include "nmea/nmea.h"
#include "serial/comm_dialog.h"
#include "sirf/sirf.h"

namespace trelvix {

void InstallAllHooks() {
    InstallNmeaDecoder();
    InstallSirfDecoder();
    InstallCommDialog();
    InstallConfigSheet();
    InstallShellDialogs();
}

}  // namespace trelvix
