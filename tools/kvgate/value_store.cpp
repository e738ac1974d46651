/*
 * Keeps one entry per tag and moves it between live and stale as reads succeed, fail or grow old.
 * Each update changes the entry under the mutex, decides there whether a publisher would see a
 * difference, and calls the sink only after the lock is released. The flag `reported_stale`
 * remembers the quality last announced, so a lasting state is announced once. Readers work out
 * staleness afresh from the time they pass in, so they can see a tag go stale before
 * `check_quality` announces it.
 */
#include "value_store.h"

#include <algorithm>

namespace kvgate {

namespace {

// A value older than this many of its intervals no longer counts as live.
constexpr uint64_t stale_intervals = 3;

}  // namespace

// Keeps a reference to `map`, which must outlive the store. Entries start zeroed and reported as
// stale, so the first good read is announced even when its values are all 0.
ValueStore::ValueStore(const TagMap& map, const std::vector<uint32_t>& intervals_ms)
    : map_(map), intervals_(intervals_ms), entries_(map.size()) {
    for (size_t tag = 0; tag < map.size(); ++tag) {
        entries_[tag].registers.assign(map.layout(tag).registers, 0);
    }
}

// The caller holds `mutex_`. With an interval of 1000 ms, an age of 3000 ms is still live and 3001
// ms is stale.
bool ValueStore::stale_locked(size_t tag, uint64_t now_ms) const {
    const Entry& entry = entries_[tag];
    return !entry.last_read_ok || now_ms - entry.read_ms > stale_intervals * intervals_[tag];
}

// Call without `mutex_` held: it is not recursive, and a sink that reads the tag back through
// `snapshot` would deadlock.
void ValueStore::notify(const std::vector<size_t>& tags) {
    if (sink_ != nullptr) {
        for (size_t tag : tags) {
            sink_->tag_changed(tag);
        }
    }
}

void ValueStore::adopt(const ValueStore& before, const std::vector<int>& kept) {
    std::scoped_lock lock(mutex_, before.mutex_);
    for (size_t tag = 0; tag < entries_.size() && tag < kept.size(); ++tag) {
        if (kept[tag] < 0) continue;
        const Entry& old = before.entries_[static_cast<size_t>(kept[tag])];
        // A tag whose register count differs keeps its fresh, stale entry, since `read` indexes by
        // the new layout.
        if (old.registers.size() == entries_[tag].registers.size()) entries_[tag] = old;
    }
}

void ValueStore::store(size_t tag, const std::vector<uint16_t>& registers, uint64_t now_ms) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = entries_[tag];
        // A tag coming back from stale is announced even if its value is the same.
        changed = entry.reported_stale || entry.registers != registers;
        entry.registers = registers;
        entry.registers.resize(map_.layout(tag).registers, 0);
        entry.last_read_ok = true;
        entry.read_ms = now_ms;
        entry.reported_stale = false;
        entry.last_error.clear();
    }
    if (changed) {
        notify({tag});
    }
}

void ValueStore::store_written(size_t tag, uint32_t offset, const std::vector<uint16_t>& registers) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = entries_[tag];
        // Registers past the tag's end are dropped: three written at offset 2 of a four-register
        // tag change only registers 2 and 3.
        for (size_t i = 0; i < registers.size() && offset + i < entry.registers.size(); ++i) {
            changed = changed || entry.registers[offset + i] != registers[i];
            entry.registers[offset + i] = registers[i];
        }
        // A written value is what the controller now holds; the tag is still
        // only as fresh as its last read.
    }
    if (changed) {
        notify({tag});
    }
}

void ValueStore::failed(size_t tag, const std::string& why) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = entries_[tag];
        entry.last_read_ok = false;
        entry.last_error = why;
        // The old value stays, and only the first failure in a row is announced.
        changed = !entry.reported_stale;
        entry.reported_stale = true;
    }
    if (changed) {
        notify({tag});
    }
}

void ValueStore::check_quality(uint64_t now_ms) {
    std::vector<size_t> changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t tag = 0; tag < entries_.size(); ++tag) {
            const bool stale = stale_locked(tag, now_ms);
            if (stale != entries_[tag].reported_stale) {
                entries_[tag].reported_stale = stale;
                changed.push_back(tag);
            }
        }
    }
    notify(changed);
}

ReadAnswer ValueStore::read(Space space, uint32_t first, uint32_t count, uint64_t now_ms,
                            std::vector<uint16_t>& out) const {
    out.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    bool stale = false;
    // Counting in 64 bits keeps the end from wrapping: address 0xFFFFFFFF with count 1 ends at
    // 0x100000000, not 0. On `NotMapped`, `out` may hold the registers before the gap; on `Stale`
    // it holds them all.
    for (uint64_t address = first; address < uint64_t{first} + count; ++address) {
        const int32_t tag = map_.tag_at(space, static_cast<uint32_t>(address));
        if (tag < 0) {
            return ReadAnswer::NotMapped;
        }
        const size_t index = static_cast<size_t>(tag);
        stale = stale || stale_locked(index, now_ms);
        out.push_back(entries_[index].registers[address - map_.layout(index).first_register]);
    }
    return stale ? ReadAnswer::Stale : ReadAnswer::Ok;
}

TagSnapshot ValueStore::snapshot(size_t tag, uint64_t now_ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry& entry = entries_[tag];
    return TagSnapshot{entry.registers, stale_locked(tag, now_ms), entry.read_ms};
}

std::string ValueStore::last_error(size_t tag) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_[tag].last_error;
}

uint32_t ValueStore::stale_tags(uint64_t now_ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t stale = 0;
    for (size_t tag = 0; tag < entries_.size(); ++tag) {
        stale += stale_locked(tag, now_ms) ? 1u : 0u;
    }
    return stale;
}

}  // namespace kvgate
