// Where the tests find the receiver captures and the programs they run. The
// folders are compiled in; the environment may name others, so that a user
// who cannot reach the build tree (scripts/test runs some test programs as
// `nobody` from a copy) still finds them:
//   TRELVIX_CAPTURES    the folder of the receiver captures
//   TRELVIX_TEST_BUILD  the build folder whose tools (tools/sim/trelvix-sim) the tests run
#pragma once

#include <string>

std::string CapturesDir();
std::string TestBuildDir();
