// A locale with a decimal comma, for the tests that prove numbers ignore the
// locale the process runs under (Qt sets it from the environment).
#pragma once

// The name of a locale whose decimal point is ",", ready for setlocale and
// newlocale; nullptr when none can be had. When the system has none,
// de_DE.UTF-8 is compiled into the build tree once and LOCPATH is pointed at
// it for the rest of the process.
const char* CommaLocaleName();
