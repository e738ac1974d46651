#include "process_sample.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kvgatesoak {

ProcessSample sample_process(pid_t pid) {
    ProcessSample sample;
    const std::string base = "/proc/" + std::to_string(pid);
    std::FILE* status = std::fopen((base + "/status").c_str(), "r");
    if (status == nullptr) return sample;
    char line[256];
    bool rss = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned long long value = 0;
        if (std::sscanf(line, "VmRSS: %llu", &value) == 1) {
            sample.rss_kb = value;
            rss = true;
        } else if (std::sscanf(line, "Threads: %llu", &value) == 1) {
            sample.threads = value;
        }
    }
    std::fclose(status);
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (fds == nullptr) return sample;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] != '.') ++sample.fds;
    }
    ::closedir(fds);
    sample.ok = rss;
    return sample;
}

}  // namespace kvgatesoak
