// kvgate's page server with real parts around it: kv-sim's values in the
// JSON, what a hostile or careless client meets, the metrics checked by
// promtool, and a real Prometheus scraping them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "gateway_file.h"
#include "kv_sim_process.h"
#include "live_parts.h"
#include "plant_parts.h"
#include "scratch_dir.h"

namespace kvgate_live {
namespace {

using kvgate_test::GatewayFile;
using kvgate_test::Tag;
using kvpty::Milliseconds;

// 65436 is above 32767, so it would show as -100 if the word were taken as signed. 0x0005 has bits
// 0 and 2 set, which the pumps tag, counting from the lowest bit, shows as 1 0 1 0.
const char* const memory = "DM00100 = 1234 65436 7\nMR01000.U = 0x0005\n";

nlohmann::json tags_of(uint16_t port) {
    // Any status but 200 gives a null JSON value, for which is_array() is false and size() is 0,
    // so a polling caller simply tries again while the server is not up yet.
    const HttpAnswer answer = http_get(port, "/api/tags");
    return answer.status == 200 ? nlohmann::json::parse(answer.body)["tags"] : nlohmann::json();
}

class KvgateHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(sim_.start(memory, {})) << sim_.error();
    }
    // `http_extra`: more lines of [http].
    bool start(const std::string& http_extra = "") {
        GatewayFile file(sim_.port(), modbus_);
        // A short time-out without retries lets a read fail soon after kv-sim stops, well inside
        // the 5 s the tests then wait for stale tags.
        file.timeout_ms = 300;
        file.retries = 0;
        file.figures_base = std::nullopt;
        file.http = http_;
        file.http_extra = http_extra;
        file.tags = {Tag("level", "DM100").count(3).at(0).writable(),
                     Tag("pumps", "MR1000").format("bit").count(4).at(0)};
        if (!gateway_.start(file.text(), modbus_)) return false;
        return eventually_true(
            [&] {
                // Every tag read once: each tag polls on its own, and the
                // second may still wait for its first read under load.
                const nlohmann::json tags = tags_of(http_);
                // all_of holds for an empty list, so the emptiness check is what keeps start()
                // from succeeding before there are tags to look at.
                return tags.is_array() && !tags.empty() &&
                       std::all_of(tags.begin(), tags.end(),
                                   [](const nlohmann::json& tag) { return tag["quality"] == "good"; });
            },
            Milliseconds(10000));
    }
    // The order of these members matters: sim_ and gateway_ take the scratch directory's path when
    // they are built. Destruction runs in reverse, so the gateway goes before kv-sim, and the
    // directory goes last.
    kvpty::ScratchDir scratch_;
    kvpty::KvSimProcess sim_{scratch_.path()};
    uint16_t modbus_ = free_port();
    uint16_t http_ = free_port();
    Gateway gateway_{scratch_.path()};
};

TEST_F(KvgateHttp, TheJsonHoldsTheControllersValuesAndMarksThemStaleWhenItGoes) {
    ASSERT_TRUE(start()) << gateway_.log();
    nlohmann::json tags = tags_of(http_);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0]["name"], "level");
    EXPECT_EQ(tags[0]["address"], "DM100");
    EXPECT_EQ(tags[0]["value"], "1234 65436 7");
    EXPECT_EQ(tags[0]["register"], 0);
    EXPECT_LT(tags[0]["age_ms"].get<uint64_t>(), 1000u);
    EXPECT_EQ(tags[1]["value"], "1 0 1 0");
    EXPECT_EQ(tags[1]["space"], "coil");

    // This client stays connected to the end of the test, so the status page has one Modbus client
    // to count.
    RawClient modbus_client;
    ASSERT_TRUE(modbus_client.connect(modbus_));
    EXPECT_TRUE(eventually_true(
        [&] {
            const HttpAnswer answer = http_get(http_, "/api/status");
            if (answer.status != 200) return false;
            const nlohmann::json status = nlohmann::json::parse(answer.body);
            // More than five finished requests for two tags shows that polling repeats. The
            // counters need time to get there, hence the repeated look.
            return status["modbus"]["clients"] == 1 && status["line"]["requests_done"].get<uint64_t>() > 5 &&
                   status["line"]["port"] == sim_.port() && status["line"]["baud"] == 115200;
        },
        Milliseconds(5000)))
        << http_get(http_, "/api/status").body;

    // kv-sim goes: every tag goes stale, with the read's failure as its error.
    ASSERT_EQ(sim_.stop(), 0);
    // The lambda assigns to the outer tags, so the checks after the wait, and the dump on failure,
    // see the last answer fetched.
    EXPECT_TRUE(eventually_true(
        [&] {
            tags = tags_of(http_);
            return tags.size() == 2 && tags[0]["quality"] == "stale" && tags[1]["quality"] == "stale" &&
                   !tags[0]["last_error"].get<std::string>().empty();
        },
        Milliseconds(5000)))
        << tags.dump();
    // The last value stays, marked stale.
    EXPECT_EQ(tags[0]["value"], "1234 65436 7");
    const nlohmann::json status = nlohmann::json::parse(http_get(http_, "/api/status").body);
    EXPECT_EQ(status["line"]["stale_tags"], 2);
    EXPECT_GT(status["line"]["requests_failed"].get<uint64_t>(), 0u);
    // The failures by kind must add up to the total. Both come from one status answer, so a read
    // that fails between two requests cannot upset the sum.
    uint64_t by_kind = 0;
    for (const auto& [kind, count] : status["line"]["failures"].items()) by_kind += count.get<uint64_t>();
    EXPECT_EQ(by_kind, status["line"]["requests_failed"].get<uint64_t>());
}

TEST_F(KvgateHttp, ReadOnlyBoundedWithSecurityHeadersAndNothingButItsOwnPaths) {
    ASSERT_TRUE(start()) << gateway_.log();
    const HttpAnswer page = http_get(http_, "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    // The page's script and style carry the nonce its policy names, and
    // nothing else may run or load.
    const std::string policy = page.header("Content-Security-Policy");
    const size_t at = policy.find("'nonce-");
    ASSERT_NE(at, std::string::npos) << policy;
    // The text "'nonce-" is 7 characters long, so at + 7 is where the nonce starts. The search for
    // the closing quote begins there too, because one begun at `at` would find the opening quote.
    const std::string nonce = policy.substr(at + 7, policy.find('\'', at + 7) - at - 7);
    EXPECT_NE(page.body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
    EXPECT_NE(page.body.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
    EXPECT_EQ(page.headers.count("Content-Security-Policy"), 1u);
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page.body.find("http://"), std::string::npos) << "the page fetches nothing from elsewhere";
    EXPECT_EQ(page.body.find("https://"), std::string::npos);
    EXPECT_NE(http_get(http_, "/").header("Content-Security-Policy"), policy) << "a nonce per answer";

    struct Case {
        const char* what;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string method;
        int status;
    };
    const std::vector<Case> cases = {
        {"the tags", "/api/tags", {}, "GET", 200},
        {"the status", "/api/status", {}, "GET", 200},
        {"the metrics", "/metrics", {}, "GET", 200},
        {"HEAD of the page", "/", {}, "HEAD", 200},
        {"a write", "/api/tags", {}, "POST", 405},
        {"a file of the machine", "/../../etc/passwd", {}, "GET", 404},
        {"a folder", "/api/", {}, "GET", 404},
        {"another site's name for loopback", "/api/tags", {{"Host", "plant.example:80"}}, "GET", 421},
        {"a header past the bound", "/api/tags", {{"X-Filler", std::string(9000, 'x')}}, "GET", 400},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = http_get(http_, c.path, c.headers, c.method);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        // Status 0 means that no answer was read, so there are no headers to check. The line above
        // has already failed the case, as none expects 0.
        if (answer.status == 0) continue;
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << c.what;
        EXPECT_EQ(answer.header("X-Frame-Options"), "DENY") << c.what;
        EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.what;
        EXPECT_FALSE(answer.header("Content-Security-Policy").empty()) << c.what;
    }
    EXPECT_EQ(http_get(http_, "/api/tags", {}, "POST").header("Allow"), "GET, HEAD");
    // The gateway runs on, and its values are as they were.
    EXPECT_EQ(tags_of(http_)[0]["value"], "1234 65436 7");
}

TEST_F(KvgateHttp, ConnectionsPastTheLimitWaitAndAreServedOnceOthersGo) {
    ASSERT_TRUE(start("max_clients = 2\n")) << gateway_.log();
    // Two clients that send the start of a request and no more hold both
    // places, each up to the read time-out (5 s)...
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(idle.back()->connect(http_));
        ASSERT_TRUE(idle.back()->send("GET /api/tags HTTP/1.1\r\n"));
    }
    // Gives the server time to take up both connections, so that the third client is really the
    // one past the limit.
    std::this_thread::sleep_for(Milliseconds(200));
    // ...so a third is not answered while they stay,
    RawClient waiting;
    ASSERT_TRUE(waiting.connect(http_));
    ASSERT_TRUE(waiting.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    // The request is complete, so an empty result after a second means that the server has not
    // turned to it, not that it waits for more input.
    EXPECT_EQ(waiting.receive(Milliseconds(1000)), "");
    // and is once they go.
    idle.clear();
    // rfind with position 0 looks at the start of the text alone, so this asks whether the answer
    // begins with that status line.
    EXPECT_EQ(waiting.receive(Milliseconds(3000)).rfind("HTTP/1.1 200 OK", 0), 0u);
    // A client that sends half a request and stops is answered 400 and
    // dropped after the read time-out (5 s).
    RawClient slow;
    ASSERT_TRUE(slow.connect(http_));
    // The blank line that ends the headers is not sent, so the server has to go on waiting for it.
    // The 10 s given to receive leave room for the 5 s time-out to pass first.
    ASSERT_TRUE(slow.send("GET /api/tags HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    slow.receive(Milliseconds(10000));
    EXPECT_TRUE(slow.closed());
}

TEST_F(KvgateHttp, MetricsPassPromtoolAndAPrometheusScrapesFiguresThatMove) {
    ASSERT_TRUE(start()) << gateway_.log();
    const HttpAnswer metrics = http_get(http_, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    // promtool reads the metrics from its standard input, which is the last argument here. The
    // output has to be empty as well, so that a mere remark fails the test too.
    const kvpty::RunResult lint = kvpty::run(PROMTOOL_PROGRAM, {"check", "metrics"}, Milliseconds(10000),
                                             scratch_.path(), &metrics.body);
    EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out + lint.err, "");
    // Where a line stops before its value or version, that part differs between runs. The
    // timed_out line is expected with 0: a kind of failure is listed before it first happens, so
    // its series exists from the start.
    for (const char* line : {"kvgate_build_info{version=\"", "kvgate_tag_good{tag=\"level\"} 1",
                             "kvgate_line_requests_total{outcome=\"done\"} ", "kvgate_modbus_clients ",
                             "kvgate_line_failures_total{kind=\"timed_out\"} 0"}) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line;
    }

    Prometheus prometheus(scratch_.path(), free_port());
    ASSERT_TRUE(prometheus.start(http_)) << prometheus.log();
    // kvgate's own line carries just the outcome label; Prometheus adds job when it scrapes.
    const std::string done = "kvgate_line_requests_total{job=\"kvgate\",outcome=\"done\"}";
    // NaN stands for "no sample yet", and the wait below ends with the first real number. It has
    // to be a number before the second wait, because no comparison with NaN holds.
    double first = std::nan("");
    ASSERT_TRUE(eventually_true(
        [&] {
            first = prometheus.query(done);
            return !std::isnan(first);
        },
        Milliseconds(20000)))
        << prometheus.log();
    double later = first;
    EXPECT_TRUE(eventually_true(
        [&] {
            // The figure moves only when a new scrape has stored a sample, so a single later query
            // could still return the first one.
            later = prometheus.query(done);
            return later > first;
        },
        Milliseconds(10000)));
    // Prometheus sets up itself: 1 means that its last scrape of the target succeeded.
    EXPECT_EQ(prometheus.query("up{job=\"kvgate\"}"), 1.0);
    EXPECT_EQ(prometheus.query("kvgate_tag_good{tag=\"pumps\"}"), 1.0);
    // kv-sim goes: the stale tags show in Prometheus too.
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_TRUE(
        eventually_true([&] { return prometheus.query("kvgate_stale_tags") == 2.0; }, Milliseconds(10000)));
}

}  // namespace
}  // namespace kvgate_live
