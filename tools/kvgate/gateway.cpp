#include "gateway.h"

#include "gateway_view.h"
#include "http_front.h"
#include "line_thread.h"
#include "log.h"
#include "modbus_server.h"
#include "mqtt_bridge.h"
#include "service_notify.h"
#include "sparkplug_front.h"
#include "surroundings.h"

namespace kvgate {

namespace {

// A write's outcome is due within the line's own limits: every try of
// every bracket step, with room for the writes queued before it.
// One that has not reached the line by then is dropped and answered 0x04.
uint32_t write_wait_ms(const Config& config) {
    return 4 * request_limit_ms(config.line) + 2000;
}

// Writes that waited while the configuration changed under them are not
// carried out: their tags may now be other tags.
const char* const reloaded_write =
    "the configuration was reloaded while the write waited; it was not carried out";

}  // namespace

Gateway::Gateway(Config config, std::optional<LogLevel> level)
    : level_(level), current_(std::make_shared<Generation>(std::move(config))) {}

Gateway::~Gateway() {
    stop(false);
}

std::shared_ptr<Generation> Gateway::current() const {
    std::lock_guard<std::mutex> lock(current_mutex_);
    return current_;
}

std::shared_ptr<ModbusAnswerer> Gateway::answerer_for(const std::shared_ptr<Generation>& generation) {
    // The answerer keeps its configuration alive for as long as a client's
    // request is being answered by it.
    struct Owned {
        Owned(std::shared_ptr<Generation> from, GatewayFigures& figures)
            : generation(std::move(from)),
              answerer(generation->config.modbus, generation->map, generation->config.tags, generation->store,
                       figures, queue_and_wait(generation->writes, write_wait_ms(generation->config))) {}
        std::shared_ptr<Generation> generation;
        ModbusAnswerer answerer;
    };
    auto owned = std::make_shared<Owned>(generation, figures_);
    return std::shared_ptr<ModbusAnswerer>(owned, &owned->answerer);
}

bool Gateway::start_modbus(const std::shared_ptr<Generation>& generation, std::string& error) {
    const Config& config = generation->config;
    if (!config.modbus.enabled) {
        log_info("no Modbus: modbus.enabled = false, or no [modbus] table and no tag with a register");
        return true;
    }
    const std::shared_ptr<ModbusAnswerer> answerer = answerer_for(generation);
    auto server = std::make_shared<ModbusServer>(config.modbus, *answerer, figures_);
    server->set_answerer(answerer);
    if (!server->listen(error)) {
        return false;
    }
    modbus_ = std::move(server);
    return true;
}

bool Gateway::prepare_mqtt(const std::shared_ptr<Generation>& generation, std::string& error) {
    Generation& g = *generation;
    if (!g.config.mqtt.enabled) return true;
    mqtt_ = std::make_unique<MqttBridge>(g.config, g.map, g.store, g.writes, figures_);
    // Every tag is due once the bridge is connected; replace() leaves none
    // due before, and keeps the generation alive for the bridge.
    mqtt_->replace(g.config, g.map, g.store, g.writes, generation, std::vector<int>(), {});
    return mqtt_->prepare(error);
}

bool Gateway::prepare_sparkplug(const std::shared_ptr<Generation>& generation, std::string& error) {
    Generation& g = *generation;
    if (!g.config.sparkplug.enabled) return true;
    // The node keeps the tags it was born with, those of this generation,
    // until it is born again.
    sparkplug_born_ = generation;
    sparkplug_ = std::make_unique<SparkplugFront>(g.config, g.map, g.store, g.writes, figures_);
    return sparkplug_->prepare(error);
}

bool Gateway::start_http(const std::shared_ptr<Generation>& generation, std::string& error) {
    if (!generation->config.http.enabled) return true;
    auto http = std::make_unique<HttpFront>(generation->config.http);
    http_ = std::move(http);
    show(generation);
    if (!http_->listen(error)) {
        http_.reset();
        return false;
    }
    return true;
}

void Gateway::show(const std::shared_ptr<Generation>& generation) {
    if (!http_) return;
    auto view = std::make_shared<GatewayView>();
    view->config = std::shared_ptr<const Config>(generation, &generation->config);
    view->map = std::shared_ptr<const TagMap>(generation, &generation->map);
    view->store = std::shared_ptr<const ValueStore>(generation, &generation->store);
    view->figures = &figures_;
    view->started_ms = started_ms_;
    view->started_unix_ms = started_unix_ms_;
    std::weak_ptr<ModbusServer> modbus = modbus_;
    view->modbus_clients = [modbus] {
        const std::shared_ptr<ModbusServer> server = modbus.lock();
        return server ? server->peers() : std::vector<std::string>();
    };
    http_->set_view(std::move(view));
}

void Gateway::connect_publishers(Generation& generation) {
    auto publishers = std::make_unique<UpdateFanOut>();
    if (mqtt_) publishers->add(mqtt_.get());
    if (sparkplug_) publishers->add(sparkplug_.get());
    generation.store.set_sink(publishers->empty() ? nullptr : publishers.get());
    publishers_ = std::move(publishers);
}

bool Gateway::start() {
    const std::shared_ptr<Generation> g = current();
    const Config& config = g->config;
    started_ms_ = steady_ms();
    started_unix_ms_ = unix_ms();
    line_ = std::make_unique<LineThread>(config, g->map, g->store, g->writes, figures_);
    std::string error;
    // Everything that can fail goes before the serial line is opened, so
    // that a gateway that cannot start never touches the line.
    if (!start_modbus(g, error) || !start_http(g, error) || !prepare_mqtt(g, error) ||
        !prepare_sparkplug(g, error)) {
        log_error("cannot start: " + error);
        return false;
    }
    if (!line_->open(error)) {
        log_error("cannot start: " + error);
        return false;
    }
    log_info("line " + config.line.port + " open at " + std::to_string(config.line.baud) + " baud, " +
             std::to_string(config.tags.size()) + " tag(s)");
    connect_publishers(*g);
    if ((mqtt_ && !mqtt_->start(error)) || (sparkplug_ && !sparkplug_->start(error))) {
        log_error("cannot start: " + error);
        return false;
    }
    notifier_ =
        std::make_unique<ServiceNotifier>([this] { return figures_.line_steps.load(); },
                                          [this] {
                                              const std::shared_ptr<Generation> now = current();
                                              return service_status(now->config, now->store, figures_);
                                          });
    if (notifier_->watchdog_us() != 0 &&
        notifier_->watchdog_us() / 1000 < 2 * request_limit_ms(config.line)) {
        log_warning("the service watchdog (" + std::to_string(notifier_->watchdog_us() / 1000) +
                    " ms) is shorter than twice the longest one request may keep the line (" +
                    std::to_string(request_limit_ms(config.line)) +
                    " ms): a line that only answers slowly may be taken for a stuck one");
    }
    line_->start();
    if (modbus_) modbus_->start();
    if (http_) http_->start();
    notifier_->ready();
    return true;
}

void Gateway::switch_fronts(const std::shared_ptr<Generation>& next, const ReloadPlan& plan) {
    std::string error;
    if (plan.modbus) {
        if (modbus_) modbus_->stop();
        modbus_.reset();
        if (!start_modbus(next, error)) {
            log_error("reload: " + error + "; no Modbus until a file that works is loaded");
        } else if (modbus_) {
            modbus_->start();
        }
    } else if (modbus_) {
        // The clients keep their connections; their next request is
        // answered from the new tags.
        modbus_->set_answerer(answerer_for(next));
    }
    if (plan.mqtt) {
        if (mqtt_) mqtt_->stop();
        mqtt_.reset();
        if (!prepare_mqtt(next, error) || (mqtt_ && !mqtt_->start(error))) {
            log_error("reload: " + error + "; no MQTT until a file that works is loaded");
            mqtt_.reset();
        }
    } else if (mqtt_) {
        mqtt_->replace(next->config, next->map, next->store, next->writes, next, plan.kept, plan.removed);
    }
    if (plan.sparkplug) {
        if (sparkplug_) sparkplug_->stop();
        sparkplug_.reset();
        sparkplug_born_.reset();
        if (!prepare_sparkplug(next, error) || (sparkplug_ && !sparkplug_->start(error))) {
            log_error("reload: " + error + "; no Sparkplug B until a file that works is loaded");
            sparkplug_.reset();
            sparkplug_born_.reset();
        }
    } else if (sparkplug_) {
        sparkplug_->switch_store(next->store, next->writes, next);
    }
    if (plan.http) {
        if (http_) http_->stop();
        http_.reset();
        if (!start_http(next, error)) {
            log_error("reload: " + error + "; no page until a file that works is loaded");
        } else if (http_) {
            http_->start();
        }
    } else {
        show(next);
    }
    connect_publishers(*next);
}

ReloadResult Gateway::reload() {
    const std::shared_ptr<Generation> before = current();
    const std::string& path = before->config.path;
    notifier_->reloading();
    log_info("SIGHUP: reading " + path + " again");
    ConfigResult loaded = load_config(path);
    if (!loaded.config) {
        log_error("reload refused: " + loaded.error.text() + "; the gateway runs on as it was");
        notifier_->ready();
        return ReloadResult::Refused;
    }
    if (const std::optional<ConfigError> problem = check_surroundings(*loaded.config)) {
        log_error("reload refused: " + problem->text() + "; the gateway runs on as it was");
        notifier_->ready();
        return ReloadResult::Refused;
    }
    for (const std::string& warning : loaded.config->warnings) log_warning(warning);
    const ReloadPlan plan = plan_reload(before->config, *loaded.config);
    auto next = std::make_shared<Generation>(std::move(*loaded.config));

    if (plan.line) {
        // The driver module opens one line per process and, once told that
        // communication is closing, stays closed while it is loaded: a new
        // line needs a new process image. The file is good; main stops
        // everything cleanly and starts kvgate again in this process.
        log_info("reload: the line's settings changed: kvgate starts again to open the line anew");
        return ReloadResult::StartAgain;
    }
    // The line thread of the file before ends; the port stays open, and the
    // values it read go over to the tags that stay the same.
    std::unique_ptr<kvclient::Session> session = line_->detach(reloaded_write);
    line_.reset();
    next->store.adopt(before->store, plan.kept);
    line_ = std::make_unique<LineThread>(next->config, next->map, next->store, next->writes, figures_,
                                         std::move(session));
    switch_fronts(next, plan);
    {
        std::lock_guard<std::mutex> lock(current_mutex_);
        current_ = next;
    }
    set_log_level(level_.value_or(next->config.log_level));
    line_->start();
    log_info("reloaded " + path + ": " + describe(plan) + "; " + std::to_string(next->config.tags.size()) +
             " tag(s)");
    notifier_->ready();
    return ReloadResult::Done;
}

void Gateway::stop(bool to_start_again) {
    if (stopped_) return;
    stopped_ = true;
    // Starting again, the manager hears READY=1 from the new image and no
    // STOPPING=1 before it.
    if (notifier_ && !to_start_again) notifier_->stopping();
    if (http_) http_->stop();
    // The line first: writes that have not reached it are answered "the
    // gateway is stopping" at once, the one on it finishes, within one
    // request's time-outs. The Modbus clients' threads then have their
    // answers and end; MQTT goes last, so that no write's outcome comes
    // after it has said "offline" or Sparkplug NDEATH.
    if (line_) line_->stop();
    if (modbus_) modbus_->stop();
    if (const std::shared_ptr<Generation> g = current()) g->store.set_sink(nullptr);
    if (mqtt_) mqtt_->stop();
    if (sparkplug_) sparkplug_->stop();
}

}  // namespace kvgate
