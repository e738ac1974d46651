// kvhost's command line: builds the parser from the registered commands,
// finds usage errors the parser would misreport (an unknown command, an
// unknown option that would swallow the next word), parses, and runs the
// chosen command through one CommandOutput.
#pragma once

namespace kvhost {

int run_command_line(int argc, char** argv);

}  // namespace kvhost
