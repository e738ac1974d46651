// One configuration as the gateway runs it: the file's settings, the tag
// map laid out from them, the tags' latest values and the queue of writes
// for the line. A reload makes a new one and hands every part over to it;
// the old one lives on while a request still holds it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "tag_map.h"
#include "value_store.h"
#include "write_queue.h"

namespace kvgate {

struct Generation {
    explicit Generation(Config settings);
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    const Config config;
    TagMap map;
    ValueStore store;
    WriteQueue writes;
};

// What a reload from `before` to `after` has to do.
struct ReloadPlan {
    bool line = false;       // the port's settings changed: the line is closed and opened again
    bool modbus = false;     // the server's settings changed: it is started again (its clients reconnect)
    bool mqtt = false;       // the broker connection changed: it is made again
    bool sparkplug = false;  // the node's settings or its metrics (the tags) changed: a new birth
    bool http = false;       // the page server's address or limit changed
    bool tags = false;       // a tag was added, removed or changed
    // For each tag of `after`, the index of the same tag in `before` (same
    // name, address, count and format), whose value it keeps; -1 for none.
    std::vector<int> kept;
    // Tags of `before` that `after` no longer has, by name.
    std::vector<std::string> removed;
    bool changes_nothing() const { return !line && !modbus && !mqtt && !sparkplug && !http && !tags; }
};

ReloadPlan plan_reload(const Config& before, const Config& after);

// One line for the log: what the reload does.
std::string describe(const ReloadPlan& plan);

}  // namespace kvgate
