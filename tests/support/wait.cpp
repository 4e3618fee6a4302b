#include "support/wait.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

void PauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::set<int> ThreadIds() {
    std::set<int> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(std::atoi(e->d_name));
        closedir(d);
    }
    return ids;
}

bool NoThreadBesides(const std::set<int>& ids) {
    const std::set<int> now = ThreadIds();
    return std::includes(ids.begin(), ids.end(), now.begin(), now.end());
}

int CurrentThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

bool SleepsOnDescriptors(int id) {
    // The first field is the number of the system call the thread sleeps in,
    // "running" while it runs, -1 while it sleeps outside a system call.
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/syscall");
    std::string first;
    if (!(in >> first) || first.empty() || first[0] < '0' || first[0] > '9') return false;
    const long call = std::atol(first.c_str());
    const long waits[] = {
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
        SYS_ppoll,      SYS_pselect6, SYS_epoll_pwait,
    };
    return std::find(std::begin(waits), std::end(waits), call) != std::end(waits);
}
