#include "benches/hostlib_linux/kv_sim_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "vexon/pelkor_host.h"

extern char** environ;

namespace kv::bench {
namespace {

// The first line the child prints, within timeout_ms.
std::string read_line(int fd, int timeout_ms) {
    std::string line;
    char ch = 0;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0) {
            return {};
        }
        const ssize_t got = read(fd, &ch, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || ch == '\n') {
            return line;
        }
        line.push_back(ch);
    }
}

}  // namespace

KvSimProcess::KvSimProcess(const char* program, uint32_t baud, const char* delivery, bool open_port) {
    int out[2];
    if (pipe(out) != 0) {
        error_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>("--deliver"),
                          const_cast<char*>(delivery), nullptr};
    const int spawned = posix_spawn(&child_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        child_ = -1;
        close(out[0]);
        error_ = std::string("cannot start ") + program;
        return;
    }
    path_ = read_line(out[0], 5000);
    close(out[0]);
    if (path_.empty()) {
        error_ = "kv-sim printed no terminal";
        return;
    }
    if (!open_port) {
        return;
    }
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    settings.baud_rate = baud;
    if (pelkor_open_port(path_.c_str(), &settings, &handle_) != PELKOR_OK) {
        error_ = pelkor_last_error();
        handle_ = 0;
    }
}

KvSimProcess::~KvSimProcess() {
    if (handle_ != 0) {
        pelkor_close_port(handle_);
    }
    if (child_ > 0) {
        kill(child_, SIGTERM);
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace kv::bench
