// The raw log is opened from the communication dialog; until that exists no
// log is ever open and these have no effect.
#include "logging/raw_log.h"

namespace trelvix {

bool RawLogIsOpen() {
    return false;
}
void WriteRawLogByte(uint8_t) {}
void CloseRawLog() {}

}  // namespace trelvix
