#include "client/text_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kvclient {

namespace {

bool fail(std::string* why, std::string reason) {
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return false;
}

std::string system_reason(int error) {
    if (error == ENOENT) {
        return "no such file";
    }
    std::string text = error != 0 ? std::strerror(error) : "the read failed";
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

bool read_text_file(const std::string& path, std::string& text, std::string* why) {
    std::error_code error;
    // A folder opens as a file on some systems and reads as nothing: an
    // empty tag list or memory file would be the wrong thing to report.
    if (std::filesystem::is_directory(path, error)) {
        return fail(why, "a folder, not a file");
    }
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return fail(why, system_reason(errno));
    }
    std::string content;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        content.append(buffer, got);
    }
    if (std::ferror(file.get()) != 0) {
        return fail(why, system_reason(errno));
    }
    text = std::move(content);
    return true;
}

}  // namespace kvclient
