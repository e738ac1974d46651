// The --link symlink to the slave's path. It replaces nothing but a stale
// symlink (one whose target is gone, one to kv-sim's own terminal, one to
// a terminal of this user that no process holds), and on exit it is
// removed only if it still points where kv-sim made it point.
#pragma once

#include <string>

namespace kv::kvsim {

class LinkPath {
  public:
    LinkPath() = default;
    LinkPath(const LinkPath&) = delete;
    LinkPath& operator=(const LinkPath&) = delete;
    ~LinkPath() { remove(); }

    // Makes `path` a symlink to `target`. A stale symlink at `path` (from an
    // earlier run: dangling, or to `target` itself, or to a terminal no
    // process holds) is replaced; a symlink to something else that exists
    // (the terminal of a kv-sim still running), a file, a directory or
    // anything else there is left alone and the call fails.
    bool create(const std::string& path, const std::string& target, std::string* error);
    void remove();

  private:
    std::string path_, target_;
};

}  // namespace kv::kvsim
