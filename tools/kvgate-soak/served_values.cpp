#include "served_values.h"

#include <algorithm>

#include "soak/corruption.h"

namespace kvgatesoak {

ServedValues::ServedValues(const std::vector<uint32_t>& initial, const std::vector<bool>& relay)
    : history_(initial.size()), relay_(relay) {
    for (size_t element = 0; element < initial.size(); ++element) {
        history_[element].push_back(initial[element]);
    }
}

void ServedValues::may_hold(size_t element, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t>& values = history_.at(element);
    const auto at = std::lower_bound(values.begin(), values.end(), value);
    if (at == values.end() || *at != value) values.insert(at, value);
}

ServedValues::Verdict ServedValues::check(size_t element, uint32_t value,
                                          const std::vector<uint32_t>& others) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<uint32_t>& values = history_.at(element);
    if (std::binary_search(values.begin(), values.end(), value)) return Verdict{};
    const kvsoak::ItemLayout& layout = relay_[element] ? kvsoak::RelayItem : kvsoak::WordItem;
    return Verdict{false, kvsoak::classify({}, value, values, others, layout)};
}

}  // namespace kvgatesoak
