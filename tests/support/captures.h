// The shared receiver captures (raw logs of real receivers) that the tests
// replay. They lie beside the repository, in ../shared/captures, or in the
// folder that TRELVIX_CAPTURES names (support/paths.h).
#pragma once

#include <string>
#include <vector>

// The path of the capture file `name` ("nd-1005.log").
std::string CapturePath(const std::string& name);
// The bytes of the capture `name`; a capture that cannot be read fails the
// test and reads as empty.
std::string ReadCapture(const std::string& name);
// The bytes of every capture (*.log), in the order of their names.
std::vector<std::string> ReadAllCaptures();
