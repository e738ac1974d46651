// Lines for `kvhost shell`: with line editing and history (libedit) when
// standard input is a terminal, plain lines from standard input otherwise
// (a script piped in), so the same shell serves people and scripts.
#pragma once

#include <optional>
#include <string>

namespace kvhost {

class LineReader {
  public:
    // `history_path`: the file the history is read from and saved to (empty:
    // none).
    explicit LineReader(std::string history_path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line break, or nothing at the end of input.
    std::optional<std::string> next(const char* prompt);

    // Whether lines are edited (a terminal and libedit).
    bool interactive() const { return interactive_; }

  private:
    std::optional<std::string> plain_line();

    std::string history_path_;
    bool interactive_ = false;
    std::string pending_;  // read from standard input, not yet a whole line
    bool input_ended_ = false;
};

}  // namespace kvhost
