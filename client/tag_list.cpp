#include "client/tag_list.h"

#include <algorithm>
#include <numeric>

namespace kvclient {

namespace {

bool grouped_kind(const DeviceInfo& info) {
    return info.kind == DeviceKind::Word16 || info.kind == DeviceKind::RelayWord ||
           info.kind == DeviceKind::Word32;
}

uint32_t unit_bytes(uint8_t data_type) {
    return data_type == data_type_double_word ? 4u : 2u;
}

}  // namespace

PlanResult parse_tag_list(const std::string& text, const std::string& source, TagList& list) {
    TagFileResult parsed = parse_tag_file(text, source);
    if (!parsed.ok) {
        return PlanResult{false, parsed.error.text()};
    }
    TagList tags;
    tags.tags = std::move(parsed.tags);
    tags.runs = group_tags(tags.tags);
    list = std::move(tags);
    return PlanResult{true, std::string()};
}

std::vector<TagRun> group_tags(const std::vector<Tag>& tags) {
    std::vector<size_t> order(tags.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&tags](size_t a, size_t b) {
        const Address& x = tags[a].plan.address;
        const Address& y = tags[b].plan.address;
        return x.device_code != y.device_code ? x.device_code < y.device_code : x.address < y.address;
    });

    std::vector<TagRun> runs;
    uint64_t run_end = 0;  // one past the last unit of the open run
    bool open = false;
    for (size_t index : order) {
        const ReadPlan& plan = tags[index].plan;
        const DeviceInfo* info = find_device(plan.address.device_code);
        const bool groupable = info != nullptr && grouped_kind(*info);
        const uint64_t end = uint64_t{plan.address.address} + plan.count;
        if (open && groupable) {
            TagRun& run = runs.back();
            const ReadPlan& request = run.request;
            if (request.address.device_code == plan.address.device_code &&
                request.data_type == plan.data_type && plan.address.address <= run_end &&
                std::max(run_end, end) - request.address.address <= max_request_count) {
                run_end = std::max(run_end, end);
                run.request.count = static_cast<uint16_t>(run_end - request.address.address);
                run.request.elements = run.request.count;
                run.request.buffer_bytes = run.request.count * unit_bytes(run.request.data_type);
                run.tags.push_back(index);
                run.byte_offset.push_back((plan.address.address - request.address.address) *
                                          unit_bytes(plan.data_type));
                continue;
            }
        }
        TagRun run;
        run.request = plan;
        run.request.format = Format::Unsigned;
        run.tags.push_back(index);
        run.byte_offset.push_back(0);
        runs.push_back(std::move(run));
        open = groupable;
        run_end = end;
    }
    return runs;
}

std::vector<ShownValue> tag_values(const Tag& tag, const TagRun& run, size_t position,
                                   const std::vector<uint8_t>& bytes) {
    const size_t offset = run.byte_offset[position];
    const size_t size = stored_bytes(tag.plan);
    if (offset + size > bytes.size()) {
        return {};
    }
    const std::vector<uint8_t> slice(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return decode_read(tag.plan, slice);
}

}  // namespace kvclient
