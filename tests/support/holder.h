// Another program holding a device: `cat` reading it, as a forgotten terminal
// command would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/wait.h"

extern char** environ;

namespace holder_test {

// Starts `cat` with the device as its standard input; its pid once the
// device is open in it, -1 when it did not start or did not get there
// before the deadline. End it with EndHolder.
inline pid_t StartCatHolding(const std::string& device) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, device.c_str(), O_RDONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char cat[] = "cat";
    char* argv[] = {cat, nullptr};
    pid_t holder = -1;
    const bool started = posix_spawnp(&holder, "cat", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return -1;
    const std::string fd0 = "/proc/" + std::to_string(holder) + "/fd/0";
    if (WaitFor([&] {
            std::error_code ignored;
            return std::filesystem::read_symlink(fd0, ignored).string() == device;
        }))
        return holder;
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
    return -1;
}

inline void EndHolder(pid_t holder) {
    if (holder <= 0) return;
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
}

}  // namespace holder_test
