// The receiver state as one JSON object on one line, for trelvix-replay's
// --json and --json-lines and trelvix-ctl's watch --json-lines. A field the receiver has not given
// yet is null, as is a number JSON cannot hold (infinity, NaN). Numbers are the shortest decimal
// text that reads back as the same double.
#pragma once

#include <cstdio>

#include "receiver/receiver_state.h"

namespace trelvix {

// Writes the object and a newline.
void WriteStateJson(const ReceiverState& state, FILE* out);

}  // namespace trelvix
