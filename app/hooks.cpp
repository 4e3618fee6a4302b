#include "app/hooks.h"

#include "nmea/nmea.h"
#include "sirf/sirf.h"

void InstallAllHooks() {
    InstallNmeaDecoder();
    InstallSirfDecoder();
}
