// A command that only loads the driver module (no port): devices, version.
// It takes the library options and nothing else of the connection.
#pragma once

#include <string>

#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/command.h"

namespace kvhost {

class LibraryCommand : public Command {
  public:
    void add_arguments(CLI::App& command) override {
        add_library_options(command, module_path_, hostlib_path_);
    }

  protected:
    const std::string& module_path() const { return module_path_; }
    const std::string& hostlib_path() const { return hostlib_path_; }

  private:
    std::string module_path_;
    std::string hostlib_path_;
};

}  // namespace kvhost
