/*
 * Keeps one broker session alive on a thread of its own and passes its events to an MqttSession.
 * prepare() builds the client, start() launches run(), and run() connects, turns the library's
 * loop in serve(), and after a loss waits with a growing delay before it tries again. Connection
 * and message callbacks run inside that loop, so a session that blocks in one also holds up the
 * keepalive. mutex_ covers the stop flag, the last messages and their outstanding ids, while
 * connected_ and reconnect_ are atomics. stop() joins the thread before it destroys the client.
 */
#include "mqtt_connection.h"

#include <mosquitto.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "client/text_file.h"
#include "log.h"

namespace kvgate {

namespace {

// How long one turn of the client's loop waits for the socket; a publish
// from another thread wakes it at once.
constexpr int loop_wait_ms = 100;

bool is_loopback_host(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Strips \r too, so files with Windows line ends read the same. For " a b " start is 1 and end is
// 3, which gives the 3 characters "a b"; text of blanks only gives an empty string.
std::string trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r");
    const size_t end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

void init_library() {
    // Once for the process, for every connection; never cleaned up, as a
    // second connection may still use it.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string error_text(int rc) {
    return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : std::string(mosquitto_strerror(rc));
}

}  // namespace

// The file and the environment are not mixed: once a file is configured, the variables are not
// looked at, even if the file lacks a key. On false, credentials may be partly filled and should
// not be used.
bool load_credentials(const MqttConfig& config, MqttCredentials& credentials, std::string& error,
                      bool warn_permissions) {
    credentials = MqttCredentials{};
    if (!config.credentials_file.empty()) {
        std::string text;
        if (std::string why; !kvclient::read_text_file(config.credentials_file, text, &why)) {
            error = "cannot read mqtt.credentials_file " + config.credentials_file + ": " + why;
            return false;
        }
        struct stat info {};
        if (warn_permissions && ::stat(config.credentials_file.c_str(), &info) == 0 &&
            (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            log_warning("mqtt.credentials_file " + config.credentials_file +
                        " may be read by other users; chmod 600 it");
        }
        std::istringstream file(text);
        for (std::string line; std::getline(file, line);) {
            const size_t equals = line.find('=');
            // Skipped before the test for a missing equals sign, as blank lines and comments need
            // none.
            if (trim(line).empty() || trim(line)[0] == '#') continue;
            if (equals == std::string::npos) {
                // The message does not quote the line, which may hold the password.
                error = config.credentials_file + ": every line must be username=... or password=...";
                return false;
            }
            const std::string key = trim(line.substr(0, equals));
            // Split at the first equals sign only, so "password=a=b" gives "a=b". Blanks around
            // the value are lost, and if a key is repeated the last one counts.
            const std::string value = trim(line.substr(equals + 1));
            if (key == "username") {
                credentials.username = value;
            } else if (key == "password") {
                credentials.password = value;
            } else {
                error = config.credentials_file + ": unknown key \"" + key + "\"";
                return false;
            }
        }
    } else {
        if (const char* user = std::getenv("KVGATE_MQTT_USERNAME")) credentials.username = user;
        if (const char* password = std::getenv("KVGATE_MQTT_PASSWORD")) credentials.password = password;
    }
    // MQTT 3.1.1 does not allow a password without a user name, so this is caught before any
    // connection is tried.
    if (credentials.username.empty() && !credentials.password.empty()) {
        error = "an MQTT password needs a username";
        return false;
    }
    return true;
}

MqttConnection::MqttConnection(const MqttConfig& config, std::string section, std::string name,
                               MqttSession& session)
    : config_(config), section_(std::move(section)), name_(std::move(name)), session_(session) {}

MqttConnection::~MqttConnection() {
    // After an earlier stop() this does nothing more: the thread is already joined and client_ is
    // null.
    stop({}, std::chrono::milliseconds(0));
}

std::string MqttConnection::where() const {
    return config_.host + ":" + std::to_string(config_.port);
}

bool MqttConnection::start(std::string& error) {
    // Whoever called prepare() earlier, to learn of bad settings before anything runs, already has
    // a client here, and only the thread is started.
    if (client_ == nullptr && !prepare(error)) {
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

bool MqttConnection::prepare(std::string& error) {
    MqttCredentials credentials;
    if (!load_credentials(config_, credentials, error)) {
        return false;
    }
    init_library();
    // A clean session: nothing of an earlier one (subscriptions, queued
    // messages) is taken over.
    client_ = mosquitto_new(config_.client_id.c_str(), true, this);
    if (client_ == nullptr) {
        error = "cannot create the " + name_ + " client";
        return false;
    }
    // run() turns the loop itself instead of using the library's own thread, so the library has to
    // be told that other threads will publish on this client.
    mosquitto_threaded_set(client_, true);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &MqttConnection::on_connect);
    mosquitto_message_callback_set(client_, &MqttConnection::on_message);
    mosquitto_publish_callback_set(client_, &MqttConnection::on_publish);
    mosquitto_log_callback_set(client_, &MqttConnection::on_log);
    if (!credentials.username.empty() && !config_.tls() && !is_loopback_host(config_.host)) {
        log_warning(name_ + " credentials go to " + config_.host +
                    " without TLS: anyone on the way can read them; set [" + section_ + ".tls]");
    }
    if (!credentials.username.empty()) {
        // An empty password goes in as nullptr, which sends the user name alone rather than with a
        // password of length zero.
        mosquitto_username_pw_set(client_, credentials.username.c_str(),
                                  credentials.password.empty() ? nullptr : credentials.password.c_str());
    }
    if (config_.tls()) {
        // The library takes nullptr as "not given"; an empty string would be tried as a path.
        const int rc =
            mosquitto_tls_set(client_, config_.tls_cafile.empty() ? nullptr : config_.tls_cafile.c_str(),
                              config_.tls_capath.empty() ? nullptr : config_.tls_capath.c_str(),
                              config_.tls_certfile.empty() ? nullptr : config_.tls_certfile.c_str(),
                              config_.tls_keyfile.empty() ? nullptr : config_.tls_keyfile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = name_ + " TLS settings: " + mosquitto_strerror(rc);
            return false;
        }
        if (config_.tls_insecure) {
            log_warning(section_ + ".tls.insecure: the broker's certificate name is not checked");
            // Drops only the comparison of the certificate with the host name; the chain is still
            // checked against the CA.
            mosquitto_tls_insecure_set(client_, true);
        }
    }
    return true;
}

// Must not be called from a session callback, because those run on the very thread that is joined
// here.
void MqttConnection::stop(const std::vector<MqttMessage>& last, std::chrono::milliseconds limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under one lock with the last messages and their limit, so a thread that sees the
        // flag also finds what it has to send.
        stopping_ = true;
        last_ = last;
        last_limit_ = limit;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
        client_ = nullptr;
    }
}

void MqttConnection::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
    // The client is null before prepare() and after stop(); a message is then dropped.
    if (client_ == nullptr) return;
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                      retain);
}

void MqttConnection::subscribe(const std::string& topic, int qos) {
    if (client_ == nullptr) return;
    mosquitto_subscribe(client_, nullptr, topic.c_str(), qos);
}

void MqttConnection::reconnect() {
    // Only raises a flag. serve() sees it between two turns of the loop, and run() then closes the
    // session and connects again without the back-off.
    reconnect_.store(true);
}

void MqttConnection::on_connect(mosquitto*, void* self, int rc) {
    MqttConnection& connection = *static_cast<MqttConnection*>(self);
    // Called for a refusal as well as for an acceptance. A refusal leaves connected_ false, so
    // run() later backs off without calling disconnected().
    connection.session_.connect_answered();
    if (rc != 0) {
        log_warning(connection.name_ + " broker refused the connection: " + mosquitto_connack_string(rc));
        return;
    }
    log_info(connection.name_ + " connected to " + connection.where());
    // Set before the session is told, so a thread that connected() wakes already finds the
    // connection up.
    connection.connected_.store(true);
    connection.session_.connected();
}

void MqttConnection::on_message(mosquitto*, void* self, const mosquitto_message* message) {
    // An empty message may come with a null payload; length 0 then keeps the string from reading
    // it. Otherwise the bytes are copied by length, zero bytes included, as the library frees the
    // message after the callback.
    const size_t length =
        message->payload != nullptr && message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0;
    static_cast<MqttConnection*>(self)->session_.message(
        message->topic, std::string(static_cast<const char*>(message->payload), length), message->retain);
}

void MqttConnection::on_publish(mosquitto*, void* self, int mid) {
    MqttConnection& connection = *static_cast<MqttConnection*>(self);
    {
        std::lock_guard<std::mutex> lock(connection.mutex_);
        // Only the ids noted by finish() count; ordinary publishes are not in the set and end
        // here. With {7, 8} outstanding, 7 leaves 8 and returns, and 8 empties the set.
        if (connection.unacknowledged_.erase(mid) == 0 || !connection.unacknowledged_.empty()) return;
    }
    connection.wake_.notify_all();
}

void MqttConnection::on_log(mosquitto*, void* self, int level, const char* text) {
    // The client library's own words, such as why a TLS handshake failed.
    // They name the client id, never the credentials.
    if (text == nullptr) return;
    const std::string& name = static_cast<MqttConnection*>(self)->name_;
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) != 0) {
        log_warning(name + ": " + text);
    } else if ((level & (MOSQ_LOG_NOTICE | MOSQ_LOG_INFO)) != 0) {
        log_debug(name + ": " + text);
    }
}

// True when the whole time has passed, false when the connection is stopping. The predicate is
// checked before the wait, so a stop that came earlier is not missed. reconnect() does not shorten
// it.
bool MqttConnection::pause(uint32_t seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; });
}

// True means a stop was asked for; false means the session failed or a reconnect was requested,
// and run() tells those two apart by reconnect_.
bool MqttConnection::serve() {
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return true;
        }
        if (reconnect_.load()) return false;
        if (mosquitto_loop(client_, loop_wait_ms, 1) != MOSQ_ERR_SUCCESS) return false;
    }
}

void MqttConnection::close_session() {
    // What is queued goes out before the DISCONNECT; the loop then closes
    // the socket.
    mosquitto_disconnect(client_);
    // The loop reports an error once the socket is closed, which is the normal way out. The 20
    // turns of 100 ms bound the wait to about 2 s if the broker does not respond.
    for (int turn = 0; turn < 20 && mosquitto_loop(client_, loop_wait_ms, 1) == MOSQ_ERR_SUCCESS; ++turn) {
    }
}

void MqttConnection::run() {
    uint32_t delay_s = config_.reconnect_min_s;
    bool reported = false;  // the broker's absence was said once
    while (true) {
        // Set anew before each attempt, because the will travels in the CONNECT packet and cannot
        // be changed during a session.
        const MqttMessage will = session_.will();
        mosquitto_will_set(client_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                           will.payload.data(), will.qos, will.retain);
        // Success means only that the attempt has begun; the broker's answer reaches on_connect()
        // while serve() turns the loop.
        const int rc = mosquitto_connect_async(client_, config_.host.c_str(), config_.port,
                                               static_cast<int>(config_.keepalive_s));
        bool stopped = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            stopped = serve();
        } else if (!reported) {
            log_warning(name_ + " broker " + where() + " not reached yet: " + error_text(rc));
            reported = true;
        } else {
            log_debug(name_ + " broker not reached; next try in " + std::to_string(delay_s) + " s");
        }
        if (stopped) {
            const bool was_connected = connected_.load();
            // Before connected_ is cleared, because finish() sends nothing when it is false.
            finish();
            connected_.store(false);
            if (was_connected) session_.disconnected();
            return;
        }
        const bool was_connected = connected_.exchange(false);
        // Read and cleared in one step, so one request causes one reconnect.
        const bool asked = reconnect_.exchange(false);
        if (asked) {
            close_session();
        }
        if (was_connected) {
            // Only after a session that was up, so each disconnected() answers an earlier
            // connected().
            session_.disconnected();
            if (!asked) log_warning(name_ + " connection lost; reconnecting with back-off");
            delay_s = config_.reconnect_min_s;
            reported = false;
        }
        if (asked) continue;  // at once: the session ended on purpose
        // A stop during the pause ends the thread without the last messages, as there is no
        // connection to send them on.
        if (!pause(delay_s)) {
            return;
        }
        // Doubles up to the maximum: from 1 with a maximum of 30 the pauses are 1, 2, 4, 8, 16,
        // 30, 30. A session that was up puts it back to the minimum.
        delay_s = std::min(2 * delay_s, config_.reconnect_max_s);
    }
}

void MqttConnection::finish() {
    if (!connected_.load()) return;
    {
        // A clean disconnect sends no will: the last words are said here,
        // and the stop waits for the broker to take them.
        std::lock_guard<std::mutex> lock(mutex_);
        unacknowledged_.clear();
        for (const MqttMessage& message : last_) {
            int mid = 0;
            if (mosquitto_publish(client_, &mid, message.topic.c_str(),
                                  static_cast<int>(message.payload.size()), message.payload.data(),
                                  message.qos, message.retain) == MOSQ_ERR_SUCCESS &&
                message.qos > 0) {
                unacknowledged_.insert(mid);
            }
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + last_limit_;
    // A limit of 0 skips this wait, and close_session() still gets its own turns. With a limit of
    // 2 s a silent broker can hold the stop for about 4 s in all.
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (unacknowledged_.empty()) break;
        }
        if (mosquitto_loop(client_, loop_wait_ms, 1) != MOSQ_ERR_SUCCESS) break;
    }
    close_session();
}

}  // namespace kvgate
