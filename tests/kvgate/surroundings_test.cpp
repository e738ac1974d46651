/*
 * Tests that check_surroundings reports files and folders a configuration names when they are
 * absent, of the wrong kind or, for the memory file, badly filled, and reports nothing when they
 * are in order. Each test gets its own temporary folder with a good copy of everything named.
 * check() swaps at most one piece of a fixed TOML text, parses it and passes the Config on. The
 * text must still parse after the swap, so the problem found comes from the disk and not from the
 * TOML.
 */
#include "surroundings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kvgate {
namespace {

class KvgateSurroundings : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array, and dir_
        // can take it only after the call.
        char pattern[] = "/tmp/kvgate-surroundings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        write("seed.txt", "DM00100 = 1234\n");
        write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
        write("credentials", "username = kv1\npassword = x\n");
        ::chmod((dir_ + "/credentials").c_str(), 0600);
        std::filesystem::create_directory(dir_ + "/certs");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

    // A file with a memory file, the Modbus listener and MQTT with TLS and
    // credentials; `change` replaces one of its lines.
    std::optional<ConfigError> check(const std::string& from = "", const std::string& to = "") {
        std::string text =
            "[line]\nport = \"simulator\"\nmemory = \"seed.txt\"\n"
            "[modbus]\nlisten = \"localhost:1502\"\n"
            "[mqtt]\ncredentials_file = \"credentials\"\n"
            "[mqtt.tls]\ncafile = \"ca.pem\"\ncapath = \"certs\"\n"
            "[[tag]]\nname = \"a\"\naddress = \"DM100\"\nregister = 0\n";
        // `from` must occur in the text, or find gives npos and replace throws. Only the first
        // match changes: "credentials" is matched with its quotes so that the key credentials_file
        // is left alone.
        if (!from.empty()) text.replace(text.find(from), from.size(), to);
        // gw.toml is never written to disk. Its path gives errors their file name and is the
        // folder that relative names such as seed.txt are looked up in.
        const ConfigResult parsed = parse_config_text(text, dir_ + "/gw.toml");
        EXPECT_TRUE(parsed.config) << parsed.error.text();
        return parsed.config ? check_surroundings(*parsed.config) : std::nullopt;
    }

    std::string dir_;
};

TEST_F(KvgateSurroundings, WhatTheFileNamesIsThereAndReadable) {
    EXPECT_EQ(check(), std::nullopt);
}

TEST_F(KvgateSurroundings, EachProblemIsNamedAtItsKey) {
    write("bad-seed.txt", "DM00100 = 1234\nDM00101 = 70000\n");
    struct Case {
        const char* from;
        const char* to;
        // Counted from 1 in the TOML text of check(): [line] is 1, so memory is 3 and capath is
        // 10. Replacements must not add line breaks.
        uint32_t line;
        const char* key;
        std::string message;
    };
    const Case cases[] = {
        {"\"seed.txt\"", "\"none.txt\"", 3, "line.memory",
         "cannot read " + dir_ + "/none.txt: No such file or directory"},
        {"\"seed.txt\"", "\"certs\"", 3, "line.memory",
         "cannot read " + dir_ + "/certs: it is a folder, not a file"},
        {"\"seed.txt\"", "\"bad-seed.txt\"", 3, "line.memory", dir_ + "/bad-seed.txt: line 2: "},
        {"\"credentials\"", "\"certs\"", 7, "mqtt.credentials_file",
         "cannot read mqtt.credentials_file " + dir_ + "/certs: it is a folder, not a file"},
        {"\"credentials\"", "\"gone\"", 7, "mqtt.credentials_file",
         "cannot read mqtt.credentials_file " + dir_ + "/gone: No such file or directory"},
        {"cafile = \"ca.pem\"", "cafile = \"ca2.pem\"", 9, "mqtt.tls.cafile",
         "cannot read " + dir_ + "/ca2.pem: No such file or directory"},
        {"capath = \"certs\"", "capath = \"ca.pem\"", 10, "mqtt.tls.capath",
         dir_ + "/ca.pem is not a folder"},
    };
    for (const Case& c : cases) {
        const std::optional<ConfigError> problem = check(c.from, c.to);
        ASSERT_TRUE(problem) << c.to;
        EXPECT_EQ(problem->file, dir_ + "/gw.toml") << c.to;
        EXPECT_EQ(problem->line, c.line) << c.to << ": " << problem->text();
        EXPECT_EQ(problem->key, c.key) << c.to;
        // rfind from position 0 matches only at the start, so a case may give just the beginning
        // of a message, as the bad-seed.txt one does.
        EXPECT_EQ(problem->message.rfind(c.message, 0), 0u) << c.to << ": " << problem->text();
    }
}

}  // namespace
}  // namespace kvgate
