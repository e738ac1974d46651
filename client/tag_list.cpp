#include "client/tag_list.h"

#include <toml++/toml.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string_view>

namespace kvclient {

namespace {

constexpr std::string_view tag_keys[] = {"name", "address", "count", "format", "contact"};

PlanResult refuse(std::string message) {
    return PlanResult{false, std::move(message)};
}

std::string at_line(const std::string& source, const toml::source_region& region) {
    return source + ":" + std::to_string(region.begin.line) + ": ";
}

bool grouped_kind(const DeviceInfo& info) {
    return info.kind == DeviceKind::Word16 || info.kind == DeviceKind::RelayWord ||
           info.kind == DeviceKind::Word32;
}

uint32_t unit_bytes(uint8_t data_type) {
    return data_type == data_type_double_word ? 4u : 2u;
}

PlanResult plan_tag(const toml::table& entry, const std::string& where, Tag& tag) {
    for (const auto& [key, value] : entry) {
        if (std::find(std::begin(tag_keys), std::end(tag_keys), key.str()) == std::end(tag_keys)) {
            return refuse(where + "unknown key \"" + std::string(key.str()) +
                          "\" (a tag has name, address, count, format, contact)");
        }
    }
    const std::optional<std::string> name = entry["name"].value<std::string>();
    if (!name || name->empty()) {
        return refuse(where + "a tag needs a name (a non-empty string)");
    }
    tag.name = *name;
    const std::string what = where + "tag \"" + tag.name + "\": ";
    const std::optional<std::string> address = entry["address"].value<std::string>();
    if (!address) {
        return refuse(what + "needs an address (a string such as \"DM100\")");
    }
    tag.address = *address;
    int64_t count = 0;
    if (const toml::node* node = entry.get("count")) {
        const std::optional<int64_t> given = node->value_exact<int64_t>();
        if (!given || *given < 1 || *given > max_request_count) {
            return refuse(what + "count must be a whole number, 1 to 65535");
        }
        count = *given;
    }
    std::string format_text = "unsigned";
    if (const toml::node* node = entry.get("format")) {
        const std::optional<std::string> given = node->value_exact<std::string>();
        if (!given || !format_from_name(*given)) {
            return refuse(what + "format must be one of unsigned, signed, 32-bit, hex, float");
        }
        format_text = *given;
    }
    bool contact = false;
    if (const toml::node* node = entry.get("contact")) {
        const std::optional<bool> given = node->value_exact<bool>();
        if (!given) {
            return refuse(what + "contact must be true or false");
        }
        contact = *given;
    }
    const AddressParse parsed = parse_address(tag.address, contact ? TimerView::Contact : TimerView::Value);
    if (!parsed.ok) {
        return refuse(what + parsed.error);
    }
    const DeviceInfo* info = find_device(parsed.address.device_code);
    if (contact && (info == nullptr || info->kind != DeviceKind::Contact)) {
        return refuse(what + "contact applies to T, C and CTC");
    }
    const Format format = format_from_name(format_text).value_or(Format::Unsigned);
    if (PlanResult planned = plan_read(parsed.address, static_cast<uint32_t>(count), format, tag.plan);
        !planned.ok) {
        return refuse(what + planned.error);
    }
    return PlanResult{true, std::string()};
}

}  // namespace

PlanResult parse_tag_list(const std::string& text, const std::string& source, TagList& list) {
    toml::table document;
    try {
        document = toml::parse(text, source);
    } catch (const toml::parse_error& error) {
        return refuse(source + ":" + std::to_string(error.source().begin.line) + ": " +
                      std::string(error.description()));
    }
    for (const auto& [key, value] : document) {
        if (key.str() != "tag") {
            return refuse(at_line(source, value.source()) + "unknown key \"" + std::string(key.str()) +
                          "\" (tags are [[tag]] tables)");
        }
    }
    const toml::array* entries = document["tag"].as_array();
    if (entries == nullptr || entries->empty()) {
        return refuse(source + ": no tags (each tag is a [[tag]] table with a name and an address)");
    }
    TagList parsed;
    std::set<std::string> names;
    for (const toml::node& node : *entries) {
        const std::string where = at_line(source, node.source());
        const toml::table* entry = node.as_table();
        if (entry == nullptr) {
            return refuse(where + "each tag is a [[tag]] table");
        }
        Tag tag;
        tag.line = node.source().begin.line;
        if (PlanResult planned = plan_tag(*entry, where, tag); !planned.ok) {
            return planned;
        }
        if (!names.insert(tag.name).second) {
            return refuse(where + "tag \"" + tag.name + "\" is named twice");
        }
        parsed.tags.push_back(std::move(tag));
    }
    parsed.runs = group_tags(parsed.tags);
    list = std::move(parsed);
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
    const size_t size = tag.plan.buffer_bytes;
    if (offset + size > bytes.size()) {
        return {};
    }
    const std::vector<uint8_t> slice(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return decode_read(tag.plan, slice);
}

}  // namespace kvclient
