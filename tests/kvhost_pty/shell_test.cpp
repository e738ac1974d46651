// kvhost shell against kv-sim: many commands over one link (one set-up,
// one speed change), from a script on standard input and typed at a
// terminal with line editing and history.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

TEST_F(KvhostOnPty, ShellRunsAScriptOverOneLink) {
    ASSERT_TRUE(start_sim("DM00100 = 5\n"));
    const std::string script =
        "# a comment, then commands as on the command line\n"
        "read DM100\n"
        "\n"
        "write DM200 1 2 3\n"
        "force MR1203 on\n"
        "read DM200 3 --json\n"
        "dump DM200 3\n";
    RunResult run = kvhost_with_input({"shell", "--port", port(), "--baud", "38400"}, script);
    ASSERT_EQ(run.exit_code, 0) << describe(run);
    EXPECT_EQ(run.err, "");
    // The port is named once, by the shell, not by every command.
    EXPECT_EQ(run.out.substr(0, run.out.find('{')),
              "port: " + port() +
                  " at 38400 baud\nDM100  5\nwrote 3 value(s):\nDM200  1\nDM201  2\nDM202  3\n"
                  "MR1203 on (set)\n");
    EXPECT_NE(run.out.find("\"values\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nDM200 = 1 2 3\n"), std::string::npos) << run.out;
    // Five commands, one link: the speed change to 38400 went out once.
    EXPECT_EQ(count_of(sim_.log(), "\"SP 2\""), 1u) << sim_.log();
    EXPECT_EQ(count_of(sim_.log(), "rate 38400"), 1u) << sim_.log();
}

TEST_F(KvhostOnPty, SeparateRunsSetUpTheLinkEachTime) {
    // What the shell saves: each kvhost run opens the link again.
    ASSERT_TRUE(start_sim());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(on_port({"read", "DM100", "--baud", "38400"}).exit_code, 0);
    }
    EXPECT_EQ(count_of(sim_.log(), "\"SP 2\""), 2u) << sim_.log();
}

TEST_F(KvhostOnPty, ShellKeepsGoingAfterErrorsAndEndsWithTheLastCode) {
    ASSERT_TRUE(start_sim());
    const struct {
        const char* line;
        const char* message;  // on standard error
    } refusals[] = {
        {"read DM100 --port /dev/null", "--port is set when the shell starts"},
        {"read DM100 --baud 19200", "--baud is set when the shell starts"},
        {"shell", "shell does not run inside the shell"},
        {"demo", "demo does not run inside the shell"},
        {"read 'DM100", "unterminated single quote"},
        {"read DX1", "DX1"},
    };
    std::string script;
    for (const auto& refusal : refusals) {
        script += std::string(refusal.line) + "\nwrite DM100 \"4\"\n";
    }
    RunResult run =
        kvhost_with_input({"shell", "--port", port(), "--trace"}, script + "read DM70000 --retries 1\n");
    EXPECT_EQ(run.exit_code, 5) << describe(run);
    for (const auto& refusal : refusals) {
        EXPECT_NE(run.err.find(refusal.message), std::string::npos) << refusal.line << describe(run);
    }
    // Every write after a refusal ran, traced by the shell's --trace.
    EXPECT_EQ(count_of(run.out, "wrote 1 value(s):\nDM100  4\n"), std::size(refusals)) << run.out;
    EXPECT_EQ(count_of(run.out, ">> WR DM00100 00004\\r\\n"), std::size(refusals)) << run.out;

    RunResult quit = kvhost_with_input({"shell", "--port", port()}, "read DM100\nexit\nwrite DM100 9\n");
    EXPECT_EQ(quit.exit_code, 0) << describe(quit);
    EXPECT_EQ(quit.out, "port: " + port() + " at 9600 baud\nDM100  4\n");
}

// The shell's own words and help, on the built-in simulator: exit with a
// code, the help of only what the shell runs, and a script's failures named
// by their line.
TEST_F(KvhostOnPty, ShellWordsHelpAndTheLinesOfAScript) {
    const std::string script =
        "help\n"            // 1
        "help demo\n"       // 2
        "read --help\n"     // 3
        "bogus\n"           // 4
        "exit 300\n"        // 5
        "read DM100 0\n"    // 6
        "exit 3\n"          // 7
        "write DM100 1\n";  // never run
    const RunResult run = kvhost_with_input({"shell"}, script);
    EXPECT_EQ(run.exit_code, 3) << describe(run);
    const std::string shell_help = run.out.substr(0, run.out.find("Usage: kvhost read"));
    for (const char* taken :
         {"\n  read ", "\n  dump ", "\n  restore ", "\n  help [COMMAND] ", "\n  exit [CODE], quit "}) {
        EXPECT_NE(shell_help.find(taken), std::string::npos) << taken << " not in\n" << shell_help;
    }
    for (const char* refused : {"\n  demo ", "\n  shell "}) {
        EXPECT_EQ(shell_help.find(refused), std::string::npos) << refused << " in\n" << shell_help;
    }
    // A command's help in the shell leaves out the link, which is the shell's.
    const std::string read_help = run.out.substr(run.out.find("Usage: kvhost read"));
    EXPECT_NE(read_help.find("--timeout MS"), std::string::npos) << read_help;
    EXPECT_EQ(read_help.find("--port"), std::string::npos) << read_help;
    EXPECT_NE(read_help.find("In the shell, the port, rate, framing"), std::string::npos) << read_help;
    for (const std::string& line : split_lines(run.out)) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(
        run.err,
        "kvhost: line 2: shell: demo does not run inside the shell\n"
        "kvhost: line 4: unknown command \"bogus\" (commands: read, write, force, dump, restore, devices, "
        "version, help)\n"
        "kvhost: line 5: shell: exit: 300 is out of range (0 to 255)\n"
        "kvhost: line 6: read DM100: COUNT: 0 is out of range (1 to 65535)\n");
    EXPECT_EQ(run.out.find("wrote"), std::string::npos) << "ran a line after exit: " << run.out;
}

// kvhost shell with a pseudo-terminal of the test's own as its terminal:
// what a person at a terminal gets, libedit included.
class TerminalShell {
  public:
    TerminalShell(const std::vector<std::string>& args, const std::string& home) {
        std::vector<char*> argv{const_cast<char*>(KVHOST_PROGRAM)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("TERM", "dumb", 1);
            ::execv(KVHOST_PROGRAM, argv.data());
            ::_exit(127);
        }
    }
    ~TerminalShell() {
        if (pid_ > 0) {
            kill_and_reap(pid_);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }

    void type(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }

    // Reads until `text` has appeared in the output since the last wait, or
    // 10 s pass; false then.
    bool wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                char buffer[512];
                const ssize_t got = ::read(master_, buffer, sizeof buffer);
                if (got <= 0) {
                    return seen_.find(text) != std::string::npos;
                }
                seen_.append(buffer, static_cast<size_t>(got));
            }
        }
        seen_.erase(0, seen_.find(text) + text.size());
        return true;
    }
    const std::string& seen() const { return seen_; }

    int wait_end() {
        const int status = wait_exit(pid_, Milliseconds(10000));
        if (status != StillRunning) {
            pid_ = -1;
        }
        return status;
    }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string seen_;
};

TEST_F(KvhostOnPty, ShellAtATerminalEditsLinesAndKeepsHistory) {
    ASSERT_TRUE(start_sim("DM00100 = 5\n"));
    {
        TerminalShell shell({"shell", "--port", port()}, scratch_.path());
        ASSERT_TRUE(shell.started());
        ASSERT_TRUE(
            shell.wait_for("kvhost shell on " + port() + ": \"help\" for help, \"exit\" or Ctrl-D ends it"))
            << shell.seen();
        ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
        // Typed with a mistake, mended with backspace: the line editor's work.
        shell.type(
            "read DM10\x7f"
            "00\r");
        ASSERT_TRUE(shell.wait_for("DM100  5")) << shell.seen();
        ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
        shell.type("write DM100 8\r");
        ASSERT_TRUE(shell.wait_for("DM100  8")) << shell.seen();
        ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
        shell.type("\x04");  // Ctrl-D ends the shell
        EXPECT_EQ(shell.wait_end(), 0);
    }
    // libedit's own history format (blanks as \040): the lines are in it.
    EXPECT_NE(read_file(scratch_.file(".kvhost_history")).find("DM100"), std::string::npos)
        << read_file(scratch_.file(".kvhost_history"));
    {
        // The history of the first session: up-arrow twice brings back the read.
        TerminalShell shell({"shell", "--port", port()}, scratch_.path());
        ASSERT_TRUE(shell.started());
        ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
        shell.type("\x1b[A\x1b[A\r");
        ASSERT_TRUE(shell.wait_for("DM100  8")) << shell.seen();
        ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
        shell.type("exit\r");
        EXPECT_EQ(shell.wait_end(), 0);
    }
}

TEST_F(KvhostOnPty, CtrlCStopsAWatchAndNeverTheShell) {
    ASSERT_TRUE(start_sim("DM00100 = 5\n"));
    TerminalShell shell({"shell", "--port", port()}, scratch_.path());
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
    shell.type("read DM100 --watch 0.1\r");
    ASSERT_TRUE(shell.wait_for("poll 2 at")) << shell.seen();
    shell.type("\x03");  // the terminal sends SIGINT to the shell
    ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
    shell.type("write DM100 6\r");
    ASSERT_TRUE(shell.wait_for("DM100  6")) << shell.seen();
    ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
    // At the prompt too, Ctrl-C leaves the shell running.
    shell.type("half a li\x03");
    ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
    shell.type("read DM100\r");
    ASSERT_TRUE(shell.wait_for("DM100  6")) << shell.seen();
    shell.type("exit\r");
    EXPECT_EQ(shell.wait_end(), 0);
}

// SIGTERM (or SIGHUP, a closed terminal) while the shell waits for a line
// ends it at once, by that signal, at a terminal and with a pipe as input.
TEST_F(KvhostOnPty, TerminationEndsTheShellWhileItWaitsForALine) {
    ASSERT_TRUE(start_sim());
    {
        TerminalShell shell({"shell", "--port", port()}, scratch_.path());
        ASSERT_TRUE(shell.started());
        ASSERT_TRUE(shell.wait_for("kvhost> ")) << shell.seen();
        ::kill(shell.pid(), SIGTERM);
        EXPECT_EQ(shell.wait_end(), -1) << "ended by the signal: " << shell.seen();
    }
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const int out =
        ::open(scratch_.file("piped.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn(KVHOST_PROGRAM, {"shell", "--port", port()}, out, -1, input[0]);
    ::close(input[0]);
    ::close(out);
    ASSERT_GT(pid, 0);
    const std::string line = "write DM100 3\n";
    ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // The write has gone out once its confirmation is in the output.
    for (int wait = 0;
         wait < 500 && read_file(scratch_.file("piped.out")).find("DM100  3") == std::string::npos; ++wait) {
        std::this_thread::sleep_for(Milliseconds(10));
    }
    EXPECT_NE(read_file(scratch_.file("piped.out")).find("DM100  3"), std::string::npos);
    ::kill(pid, SIGTERM);
    const int status = wait_exit(pid, Milliseconds(5000));
    if (status == StillRunning) {
        kill_and_reap(pid);
    }
    ::close(input[1]);
    EXPECT_EQ(status, -1) << "the shell, its input still open, ended by the signal";
    EXPECT_EQ(stop_sim_and_save(), "# controller memory: every element that is not 0\nDM00100 = 3\n");
}

}  // namespace
}  // namespace kvpty
