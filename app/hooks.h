// Start-up wiring: where a lower layer calls into a higher one, the higher
// layer plugs itself in through a narrow hook. This installs every one of
// them; the program, the tools, the tests, the fuzz target and the benchmark
// call it once the modules are at their program-start state, before any
// thread that could use a hook starts.
#pragma once

namespace trelvix {

// The receive route into the framer (app/receive_route.h), the communication
// dialog's statistics text into the framer, the configuration pages' logic;
// the About and Help boxes' logic into the control model.
void InstallAllHooks();

}  // namespace trelvix
