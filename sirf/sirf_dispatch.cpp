#include "sirf/sirf.h"
void DecodeSirfMessage(const uint8_t*, uint16_t) {}
void ResetSirf() {}
