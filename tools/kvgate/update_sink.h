// What the line side tells a publisher: a tag's value or quality changed.
// The MQTT bridge is one; another publisher plugs in the same way.
#pragma once

#include <cstddef>

namespace kvgate {

class UpdateSink {
  public:
    virtual ~UpdateSink() = default;
    // Called on the line thread; must not block on the line.
    virtual void tag_changed(size_t tag) = 0;
};

}  // namespace kvgate
