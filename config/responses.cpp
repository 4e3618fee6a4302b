// Answers to polls and commands. These fill the page that is showing once the
// configuration sheet exists; until then they have no effect.
#include "config/config_seams.h"

namespace trelvix {

void HandleSoftwareVersion(const uint8_t*, uint16_t) {}
void HandleCommandNak(const uint8_t*, uint16_t) {}
void HandleCommandParameters(const uint8_t*, uint16_t) {}
void HandleOkToSend(const uint8_t*, uint16_t) {}
void HandleNavigationParameters(const uint8_t*, uint16_t) {}

}  // namespace trelvix
