/*
 * Calls four installers in turn on the caller's thread and passes no result back to it.
 */
#include "app/hooks.h"

#include "app/receive_route.h"
#include "app/shell.h"
#include "config/config_seams.h"
#include "serial/comm_dialog.h"

namespace trelvix {

void InstallAllHooks() {
    InstallReceiveRoute();
    InstallCommDialog();
    InstallConfigSheet();
    InstallShellDialogs();
}

}  // namespace trelvix
