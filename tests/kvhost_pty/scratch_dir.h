// A private scratch folder for one test (mkdtemp), removed with everything
// in it when the test ends: nothing is shared with other tests running at
// the same time.
#pragma once

#include <string>

namespace kvpty {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& text);

}  // namespace kvpty
