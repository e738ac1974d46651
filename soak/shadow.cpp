/*
 * Failed writes widen an element's set of possible values; a successful write or a matching read
 * narrows it to one.
 */
#include "soak/shadow.h"

#include <algorithm>

namespace kvsoak {

void Shadow::written(size_t index, uint32_t value) {
    Cell& c = cells_[index];
    c.candidates.assign(1, value);
    c.any = false;
}

void Shadow::maybe_written(size_t index, uint32_t value) {
    Cell& c = cells_[index];
    if (c.any) return;
    if (std::find(c.candidates.begin(), c.candidates.end(), value) != c.candidates.end()) return;
    // With eight candidates held, a ninth distinct value empties the list, and `any` then accepts
    // whatever is read next.
    if (c.candidates.size() >= MaxCandidates) {
        c.candidates.clear();
        c.any = true;
        return;
    }
    c.candidates.push_back(value);
}

Shadow::Check Shadow::check(size_t index, uint32_t value) {
    Cell& c = cells_[index];
    // Must be taken before written() below, which makes the element known.
    bool was_known = !c.any && c.candidates.size() == 1;
    if (c.any || std::find(c.candidates.begin(), c.candidates.end(), value) != c.candidates.end()) {
        written(index, value);
        return was_known ? Check::Match : Check::Resynced;
    }
    // The cell keeps its candidates unchanged.
    return Check::Mismatch;
}

bool Shadow::known(size_t index, uint32_t* value) const {
    const Cell& c = cells_[index];
    if (c.any || c.candidates.size() != 1) return false;
    *value = c.candidates[0];
    return true;
}

}  // namespace kvsoak
