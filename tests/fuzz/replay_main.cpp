// Runs a fuzz target over files and folders of inputs (its seed corpus, or
// inputs a fuzzer found), for builds without libFuzzer: the test suite of
// every build keeps the corpora passing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// False only when the file cannot be opened. A failed FUZZ_CHECK aborts the process inside the
// target, so the target's return value is not looked at.
bool replay_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
    // iterators do not skip whitespace, so the target gets the exact bytes.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                // Subfolders are skipped, not searched.
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            // Directory iteration has no specified order; sorting makes the inputs run in a
            // repeatable one.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                if (!replay_file(file)) {
                    return 1;
                }
                ++inputs;
            }
        } else {
            // A path that does not exist also comes here, and ends the run when it fails to open.
            if (!replay_file(path)) {
                return 1;
            }
            ++inputs;
        }
    }
    // An empty folder or an empty argument list fails instead of passing with nothing tested.
    if (inputs == 0) {
        std::fprintf(stderr, "no inputs given\n");
        return 1;
    }
    std::printf("%zu inputs ran without a finding\n", inputs);
    return 0;
}
