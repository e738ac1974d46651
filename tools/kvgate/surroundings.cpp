/*
 * Tests a configuration against the machine it is to run on and returns at the first failure. The
 * order is fixed: the memory file, the listening addresses, then the MQTT and Sparkplug
 * connections with their credentials and TLS files. Listeners and connections that are not enabled
 * are skipped. Nothing is bound or connected here, and what is read is dropped again.
 */
#include "surroundings.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <tuple>

#include "client/memory_check.h"
#include "client/text_file.h"
#include "mqtt_bridge.h"

namespace kvgate {

namespace {

// A file that must be there and readable: an empty text, or why not.
std::string unreadable(const std::string& path) {
    std::string text;
    std::string why;
    return kvclient::read_text_file(path, text, &why) ? std::string() : "cannot read " + path + ": " + why;
}

std::string unreadable_folder(const std::string& path) {
    std::error_code error;
    // With an error_code the check does not throw: a missing path or a failed lookup gives false
    // and the same message as a plain file.
    if (!std::filesystem::is_directory(path, error)) {
        return path + " is not a folder";
    }
    // R allows listing the folder, X allows opening the files in it by name; a folder of
    // certificates needs both.
    return ::access(path.c_str(), R_OK | X_OK) == 0 ? std::string() : "cannot read the folder " + path;
}

}  // namespace

std::optional<ConfigError> check_surroundings(const Config& config) {
    if (!config.line.memory.empty()) {
        std::string text;
        if (std::string why; !kvclient::read_text_file(config.line.memory, text, &why)) {
            return config.error_at("line.memory", "cannot read " + config.line.memory + ": " + why);
        }
        if (const std::string problem = kvclient::memory_text_problem(text); !problem.empty()) {
            return config.error_at("line.memory", config.line.memory + ": " + problem);
        }
    }
    // The listening addresses: a name that does not resolve can never be bound.
    const std::tuple<bool, const char*, const std::string*, uint16_t> listens[] = {
        {config.modbus.enabled, "modbus.listen", &config.modbus.host, config.modbus.port},
        {config.http.enabled, "http.listen", &config.http.host, config.http.port}};
    for (const auto& [enabled, key, host, port] : listens) {
        if (!enabled) {
            continue;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // The port is passed as digits, so AI_NUMERICSERV keeps getaddrinfo from looking up a
        // service name.
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host->c_str(), std::to_string(port).c_str(), &hints, &found);
        // Only whether the name resolves matters, so the address list is released before the
        // result code is judged and no return path can leak it.
        if (found != nullptr) {
            ::freeaddrinfo(found);
        }
        if (rc != 0) {
            return config.error_at(key, "cannot listen on " + *host + ": " + ::gai_strerror(rc));
        }
    }
    const std::pair<std::string, const MqttConfig*> connections[] = {
        {"mqtt", &config.mqtt}, {"sparkplug", &config.sparkplug.connection}};
    // The section name is the start of the reported key, so one loop yields both "mqtt.tls.cafile"
    // and "sparkplug.tls.cafile".
    for (const auto& [section, mqtt] : connections) {
        if (!mqtt->enabled) {
            continue;
        }
        MqttCredentials credentials;
        if (std::string error; !load_credentials(*mqtt, credentials, error, false)) {
            return config.error_at(section + ".credentials_file", error);
        }
        const std::pair<const char*, const std::string*> files[] = {
            {"cafile", &mqtt->tls_cafile},
            {"certfile", &mqtt->tls_certfile},
            {"keyfile", &mqtt->tls_keyfile},
        };
        for (const auto& [key, path] : files) {
            // An empty path means the option is not set, which is no error.
            if (!path->empty()) {
                if (const std::string problem = unreadable(*path); !problem.empty()) {
                    return config.error_at(section + ".tls." + key, problem);
                }
            }
        }
        if (!mqtt->tls_capath.empty()) {
            if (const std::string problem = unreadable_folder(mqtt->tls_capath); !problem.empty()) {
                return config.error_at(section + ".tls.capath", problem);
            }
        }
    }
    return std::nullopt;
}

}  // namespace kvgate
