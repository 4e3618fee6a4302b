#include "support/paths.h"

#include <cstdlib>

namespace {

std::string FromEnvironment(const char* name, const char* compiledIn) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : compiledIn;
}

}  // namespace

std::string CapturesDir() {
    return FromEnvironment("TRELVIX_CAPTURES", TRELVIX_CAPTURES_DIR);
}

std::string TestBuildDir() {
    return FromEnvironment("TRELVIX_TEST_BUILD", TRELVIX_BINARY_DIR);
}
