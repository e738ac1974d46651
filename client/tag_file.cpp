#include "client/tag_file.h"

#include <toml++/toml.h>

#include <set>

namespace kvclient {

namespace {

constexpr std::string_view tag_key_names[tag_key_count] = {
    "name", "address", "count", "format", "contact", "poll_ms", "register", "writable",
};

// What a tag file may hold besides its tags: a gateway's configuration,
// which kvgate reads and every other reader of tags passes over.
constexpr std::string_view gateway_keys[] = {"line", "modbus", "mqtt", "sparkplug", "http", "log_level"};

constexpr uint32_t register_count = 65536;
constexpr uint32_t shortest_poll_ms = 10;
constexpr uint32_t longest_poll_ms = 86400000;  // a day

// Thrown inside the parser only, caught in parse_tag_file.
struct Refusal {
    SourceError error;
};

SourcePlace place_of(const toml::source_region& region) {
    return SourcePlace{static_cast<uint32_t>(region.begin.line), static_cast<uint32_t>(region.begin.column)};
}

class TagReader {
  public:
    TagReader(const std::string& path, const toml::table& table, size_t index)
        : path_(path), table_(table), prefix_(tag_key_prefix(index) + ".") {}

    [[noreturn]] void fail(SourcePlace where, std::string_view key, const std::string& message) const {
        throw Refusal{SourceError{path_, where.line, where.column, prefix_ + std::string(key), message}};
    }
    [[noreturn]] void fail(const Tag& tag, TagKey key, const std::string& message) const {
        fail(tag.place(key), tag_key_name(key), message);
    }

    const toml::node* node(TagKey key) const { return table_.get(tag_key_name(key)); }

    std::optional<std::string> text(TagKey key) const {
        const toml::node* given = node(key);
        if (given == nullptr) {
            return std::nullopt;
        }
        if (!given->is_string()) {
            fail(place_of(given->source()), tag_key_name(key), "must be a text in double quotes");
        }
        return std::string(given->as_string()->get());
    }

    std::optional<uint32_t> number(TagKey key, uint32_t low, uint32_t high) const {
        const toml::node* given = node(key);
        if (given == nullptr) {
            return std::nullopt;
        }
        if (!given->is_integer()) {
            fail(place_of(given->source()), tag_key_name(key), "must be a whole number");
        }
        const int64_t value = given->as_integer()->get();
        if (value < low || value > high) {
            fail(place_of(given->source()), tag_key_name(key),
                 "must be " + std::to_string(low) + " to " + std::to_string(high));
        }
        return static_cast<uint32_t>(value);
    }

    std::optional<bool> flag(TagKey key) const {
        const toml::node* given = node(key);
        if (given == nullptr) {
            return std::nullopt;
        }
        if (!given->is_boolean()) {
            fail(place_of(given->source()), tag_key_name(key), "must be true or false");
        }
        return given->as_boolean()->get();
    }

  private:
    const std::string& path_;
    const toml::table& table_;
    std::string prefix_;
};

std::string known_keys() {
    std::string text;
    for (size_t index = 0; index < tag_key_count; ++index) {
        text += (index == 0                   ? ""
                 : index + 1 == tag_key_count ? " and "
                                              : ", ") +
                std::string(tag_key_names[index]);
    }
    return text;
}

std::string format_list() {
    std::string text;
    for (Format format : {Format::Unsigned, Format::Signed, Format::Bits32, Format::Hex, Format::Float}) {
        text += std::string(format_name(format)) + ", ";
    }
    return text.substr(0, text.size() - 2) + " or bit";
}

// The format the file names, before the device says whether it fits:
// "bit", a word format, or none given.
struct GivenFormat {
    bool given = false;
    bool bit = false;
    Format format = Format::Unsigned;
};

GivenFormat given_format(const TagReader& reader, const Tag& tag) {
    const std::optional<std::string> text = reader.text(TagKey::Format);
    if (!text) {
        return GivenFormat{};
    }
    if (*text == "bit") {
        return GivenFormat{true, true, Format::Unsigned};
    }
    const std::optional<Format> known = format_from_name(*text);
    if (!known) {
        reader.fail(tag, TagKey::Format, "unknown format \"" + *text + "\" (" + format_list() + ")");
    }
    return GivenFormat{true, false, *known};
}

// The format a tag's values take on its device. A bit device's values are
// bits, with "bit" or no format; "unsigned" says the same (0 and 1), as a
// plain read shows them. Words take any word format their device allows.
TagFormat device_format(const TagReader& reader, const Tag& tag, const GivenFormat& given,
                        const DeviceInfo& info) {
    if (is_bit_kind(info.kind)) {
        if (given.given && !given.bit && given.format != Format::Unsigned) {
            reader.fail(tag, TagKey::Format,
                        tag.address_text + " is a bit: its format must be \"bit\" (or none)");
        }
        return TagFormat{true, Format::Unsigned};
    }
    if (given.bit) {
        reader.fail(tag, TagKey::Format,
                    "\"bit\" needs a bit device (relays, B, T/C/CTC contacts, DM100.3 ...), not " +
                        std::string(info.mnemonic) + " words");
    }
    if (std::string refusal = format_refusal(given.format, info); !refusal.empty()) {
        reader.fail(tag, TagKey::Format, refusal);
    }
    return TagFormat{false, given.format};
}

Tag read_tag(const std::string& path, const toml::table& table, size_t index, const TagFileRules& rules) {
    const TagReader reader(path, table, index);
    Tag tag;
    tag.table = place_of(table.source());
    for (auto&& [key, value] : table) {
        size_t known = 0;
        while (known < tag_key_count && tag_key_names[known] != key.str()) {
            ++known;
        }
        if (known == tag_key_count) {
            reader.fail(place_of(key.source()), key.str(), "unknown key (a tag has " + known_keys() + ")");
        }
        tag.keys[known] = place_of(value.source());
    }
    for (TagKey key : {TagKey::Name, TagKey::Address}) {
        if (reader.node(key) == nullptr) {
            reader.fail(tag, key, "is missing");
        }
    }
    tag.name = reader.text(TagKey::Name).value_or("");
    if (tag.name.empty()) {
        reader.fail(tag, TagKey::Name, "must not be empty");
    }

    const GivenFormat given = given_format(reader, tag);
    const std::optional<bool> contact = reader.flag(TagKey::Contact);
    tag.address_text = reader.text(TagKey::Address).value_or("");
    // A T, C or CTC tag is the contact when the file says contact = true, or
    // format = "bit" without a contact = false.
    const bool wants_contact = contact.value_or(given.bit);
    const AddressParse parsed =
        parse_address(tag.address_text, wants_contact ? TimerView::Contact : TimerView::Value);
    if (!parsed.ok) {
        reader.fail(tag, TagKey::Address, parsed.error);
    }
    tag.address = parsed.address;
    const DeviceInfo* info = find_device(tag.address.device_code);
    if (info == nullptr) {
        reader.fail(tag, TagKey::Address, "unknown device code " + std::to_string(tag.address.device_code));
    }
    if (contact.value_or(false) && info->kind != DeviceKind::Contact) {
        reader.fail(tag, TagKey::Contact,
                    "applies to T, C and CTC (their contacts), not " + tag.address_text);
    }
    tag.format = device_format(reader, tag, given, *info);

    tag.count = reader.number(TagKey::Count, 1, rules.max_count).value_or(1);
    const unsigned per_value = elements_per_value(tag.format.format, *info);
    if (uint64_t{tag.count} * per_value > max_request_count) {
        reader.fail(tag, TagKey::Count,
                    "must be 1 to " + std::to_string(max_request_count / per_value) +
                        " for two-word values (a read carries at most " + std::to_string(max_request_count) +
                        " words)");
    }
    tag.poll_ms = reader.number(TagKey::PollMs, shortest_poll_ms, longest_poll_ms).value_or(tag.poll_ms);
    tag.reg = reader.number(TagKey::Register, 0, register_count - 1);
    tag.writable = reader.flag(TagKey::Writable).value_or(false);
    if (tag.writable && !(tag.format.bit ? info->forcible : info->writable)) {
        reader.fail(
            tag, TagKey::Writable,
            tag.address_text + " cannot be " + (tag.format.bit ? "set" : "written") + " through the driver");
    }
    if (PlanResult planned = plan_read(tag.address, tag.count * per_value, tag.format.format, tag.plan);
        !planned.ok) {
        reader.fail(tag, TagKey::Count, planned.error);
    }
    return tag;
}

std::vector<Tag> read_tags(const std::string& path, const toml::table& root, const TagFileRules& rules) {
    for (auto&& [key, value] : root) {
        bool known = key.str() == "tag";
        for (std::string_view gateway : gateway_keys) {
            known = known || key.str() == gateway;
        }
        if (!known) {
            const SourcePlace where = place_of(key.source());
            throw Refusal{SourceError{path, where.line, where.column, std::string(key.str()),
                                      "unknown key (a tag file holds [[tag]] tables, and a gateway's "
                                      "[line], [modbus], [mqtt], [sparkplug], [http] and log_level)"}};
        }
    }
    const toml::node* node = root.get("tag");
    if (node == nullptr) {
        throw Refusal{SourceError{path, 1, 1, "tag",
                                  "the file has no [[tag]] (each tag is a [[tag]] table with a name and an "
                                  "address)"}};
    }
    const toml::array* list = node->as_array();
    if (list == nullptr || list->empty() || !list->is_array_of_tables()) {
        const SourcePlace where = place_of(node->source());
        throw Refusal{SourceError{path, where.line, where.column, "tag", "must be tables: [[tag]]"}};
    }
    std::vector<Tag> tags;
    std::set<std::string> names;
    for (size_t index = 0; index < list->size(); ++index) {
        Tag tag = read_tag(path, *list->get(index)->as_table(), index, rules);
        if (!names.insert(tag.name).second) {
            const SourcePlace where = tag.place(TagKey::Name);
            throw Refusal{SourceError{path, where.line, where.column, tag_key_prefix(index) + ".name",
                                      "duplicate name \"" + tag.name + "\""}};
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace

std::string_view tag_format_name(const TagFormat& format) {
    return format.bit ? std::string_view("bit") : format_name(format.format);
}

std::string_view tag_key_name(TagKey key) {
    return tag_key_names[static_cast<size_t>(key)];
}

SourcePlace Tag::place(TagKey key) const {
    const SourcePlace& given = keys[static_cast<size_t>(key)];
    return given.line != 0 ? given : table;
}

SourcePlace Tag::place(std::string_view key) const {
    for (size_t index = 0; index < tag_key_count; ++index) {
        if (tag_key_names[index] == key) {
            return place(static_cast<TagKey>(index));
        }
    }
    return table;
}

std::string tag_key_prefix(size_t index) {
    return "tag[" + std::to_string(index) + "]";
}

TagFileResult parse_tag_file(const std::string& text, const std::string& path, const TagFileRules& rules) {
    TagFileResult result;
    try {
        const toml::table root = toml::parse(text, path);
        result.tags = read_tags(path, root, rules);
        result.ok = true;
    } catch (const toml::parse_error& error) {
        const SourcePlace where = place_of(error.source());
        result.error = SourceError{path, where.line, where.column, "", std::string(error.description())};
    } catch (const Refusal& refusal) {
        result.error = refusal.error;
    }
    return result;
}

}  // namespace kvclient
