// What the line side tells a publisher: a tag's value or quality changed.
// The MQTT bridge is one, the Sparkplug front another.
#pragma once

#include <cstddef>
#include <vector>

namespace kvgate {

class UpdateSink {
  public:
    virtual ~UpdateSink() = default;
    // Called on the line thread; must not block on the line.
    virtual void tag_changed(size_t tag) = 0;
};

// Several publishers behind the one sink of the value store.
class UpdateFanOut : public UpdateSink {
  public:
    void add(UpdateSink* sink) { sinks_.push_back(sink); }
    bool empty() const { return sinks_.empty(); }
    void tag_changed(size_t tag) override {
        for (UpdateSink* sink : sinks_) sink->tag_changed(tag);
    }

  private:
    std::vector<UpdateSink*> sinks_;
};

}  // namespace kvgate
