// The --link symlink to the slave's path. It replaces nothing but a stale
// symlink (one whose target is gone), and on exit it is removed only if it
// still points where kv-sim made it point.
#pragma once

#include <string>

namespace kv::kvsim {

class LinkPath {
  public:
    LinkPath() = default;
    LinkPath(const LinkPath&) = delete;
    LinkPath& operator=(const LinkPath&) = delete;
    ~LinkPath() { remove(); }

    // Makes `path` a symlink to `target`. A dangling symlink at `path` (a
    // stale one from an earlier run) is replaced; a symlink to something
    // that exists (the terminal of a kv-sim still running), a file, a
    // directory or anything else there is left alone and the call fails.
    bool create(const std::string& path, const std::string& target, std::string* error);
    void remove();

  private:
    std::string path_, target_;
};

}  // namespace kv::kvsim
