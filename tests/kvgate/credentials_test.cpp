/*
 * Checks where load_credentials takes the MQTT login from and what it reports when a credentials
 * file is unusable. The fixture gives a test its own empty file under /tmp and clears both login
 * variables before and after, so neither the caller's shell nor an earlier test decides the
 * outcome. A test fills that file and names it in the config; with no file named, the login comes
 * from the environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "mqtt_connection.h"

namespace kvgate {
namespace {

class KvgateCredentials : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkstemp writes the chosen name over the six X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kvgate-credentials.XXXXXX";
        const int fd = ::mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
        ::unsetenv("KVGATE_MQTT_USERNAME");
        ::unsetenv("KVGATE_MQTT_PASSWORD");
    }
    void TearDown() override {
        ::unlink(path_.c_str());
        ::unsetenv("KVGATE_MQTT_USERNAME");
        ::unsetenv("KVGATE_MQTT_PASSWORD");
    }
    void write(const std::string& text) { std::ofstream(path_) << text; }

    std::string path_;
};

TEST_F(KvgateCredentials, FromTheFileBeforeTheEnvironment) {
    ::setenv("KVGATE_MQTT_USERNAME", "from-env", 1);
    ::setenv("KVGATE_MQTT_PASSWORD", "env-secret", 1);
    MqttConfig config;
    MqttCredentials credentials;
    std::string error;
    ASSERT_TRUE(load_credentials(config, credentials, error)) << error;
    EXPECT_EQ(credentials.username, "from-env");
    EXPECT_EQ(credentials.password, "env-secret");

    // The variables are still set here, so getting kv1 shows that a named file wins over them.
    write("# plant broker\n\nusername = kv1\npassword = p=w d\n");
    config.credentials_file = path_;
    ASSERT_TRUE(load_credentials(config, credentials, error)) << error;
    EXPECT_EQ(credentials.username, "kv1");
    EXPECT_EQ(credentials.password, "p=w d");  // everything after the first '='
}

TEST_F(KvgateCredentials, BadFilesAreRefusedWithoutShowingTheSecret) {
    MqttConfig config;
    config.credentials_file = path_;
    MqttCredentials credentials;
    std::string error;
    const std::pair<const char*, const char*> cases[] = {
        {"username = kv1\nhunter2\n", "username=... or password=..."},
        {"user = kv1\npassword = hunter2\n", "unknown key \"user\""},
        {"password = hunter2\n", "needs a username"},
    };
    for (const auto& [text, message] : cases) {
        write(text);
        EXPECT_FALSE(load_credentials(config, credentials, error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << error;
        // The faulty line itself holds the secret in the first case, so the error may describe the
        // line but not quote it.
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
    config.credentials_file = path_ + ".missing";
    EXPECT_FALSE(load_credentials(config, credentials, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
}  // namespace kvgate
