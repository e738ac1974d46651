// kv-soak against a stand-in driver module that crashes, hangs, returns
// wrong values or writes past a buffer: each is reported as such, with
// exit status 3, in the JSON report; and one whose reads give back what
// failed writes may have left is clean.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SoakRun {
    int exit_code = -1;
    nlohmann::json report;
};

// kv-soak with the fake driver in `mode`; its JSON report.
SoakRun run_soak(const std::string& mode, const std::vector<std::string>& extra) {
    char dir[] = "/tmp/kv-soak-test.XXXXXX";
    const std::string scratch = ::mkdtemp(dir) ? dir : "/tmp";
    const std::string out_path = scratch + "/report.json";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setenv("KV_FAKE_DRIVER", mode.c_str(), 1);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        std::vector<std::string> args{KV_SOAK_PROGRAM, "--json",          "--driver",
                                      FAKE_DRIVER,     "--fault-percent", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(KV_SOAK_PROGRAM, argv.data());
        ::_exit(127);
    }
    SoakRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    run.report = nlohmann::json::parse(text.str(), nullptr, false);
    std::system(("rm -rf '" + scratch + "'").c_str());
    return run;
}

TEST(KvSoakSupervision, EachDriverFaultIsReportedAsItself) {
    const char* const figures[] = {"crashes", "hangs", "detectable_silent_corruptions", "boundary_faults"};
    const struct {
        const char* mode;
        const char* figure;  // the one of `figures` that must be above 0; the others stay 0
    } cases[] = {
        {"crash", "crashes"},           {"hang", "hangs"},  {"wrong", "detectable_silent_corruptions"},
        {"overrun", "boundary_faults"}, {"zeros", nullptr},  // reads give back values failed writes may have
                                                             // left: clean
    };
    for (const auto& c : cases) {
        SoakRun run = run_soak(c.mode, {"--requests", "200", "--hang-seconds", "2"});
        ASSERT_FALSE(run.report.is_discarded()) << c.mode << ": no JSON report";
        EXPECT_EQ(run.exit_code, c.figure != nullptr ? 3 : 0) << c.mode;
        EXPECT_EQ(run.report.value("clean", c.figure != nullptr), c.figure == nullptr) << c.mode;
        for (const char* figure : figures) {
            const int value = run.report.value(figure, -1);
            if (c.figure != nullptr && std::string(figure) == c.figure)
                EXPECT_GT(value, 0) << c.mode << ": " << figure;
            else
                EXPECT_EQ(value, 0) << c.mode << ": " << figure;
        }
        // Every write and force failed; the reads ran until the fault.
        EXPECT_GT(run.report.value("failed", 0), 0) << c.mode;
    }
}

}  // namespace
