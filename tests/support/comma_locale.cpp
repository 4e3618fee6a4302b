#include "support/comma_locale.h"

#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Loads(const char* name) {
    locale_t loaded = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (loaded == static_cast<locale_t>(nullptr)) return false;
    freelocale(loaded);
    return true;
}

}  // namespace

const char* CommaLocaleName() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
        if (Loads(name)) return name;
    // Not installed: compile it into the build tree. Test programs run side by
    // side, so each compiles into a directory of its own and moves it into
    // place; whichever comes second finds it there.
    const std::string dir = std::string(TRELVIX_BINARY_DIR) + "/test-locales";
    const std::string target = dir + "/de_DE.UTF-8";
    const std::string mine = target + "." + std::to_string(getpid());
    const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + mine +
                                "' >/dev/null 2>&1; mv -T '" + mine + "' '" + target +
                                "' 2>/dev/null; rm -rf '" + mine + "'";
    if (access((target + "/LC_NUMERIC").c_str(), R_OK) != 0) {
        [[maybe_unused]] int rc = std::system(command.c_str());
    }
    setenv("LOCPATH", dir.c_str(), 1);
    if (Loads("de_DE.UTF-8")) return "de_DE.UTF-8";
    unsetenv("LOCPATH");
    return nullptr;
}
