// Tag files: named tags in TOML, one [[tag]] table each, in the one schema
// that `kvhost read --tags` and kvgate both read, through this one parser,
// so that a file one program takes the other takes too.
//
//   [[tag]]
//   name = "line_speed"   # required, unique
//   address = "DM100"     # required, kvhost's address syntax
//   count = 2             # values (default 1); a two-word value takes two words
//   format = "float"      # words: unsigned (default), signed, 32-bit, hex, float;
//                         # bits: bit (the default on a bit device)
//   contact = true        # T, C, CTC: the contact rather than the value
//   poll_ms = 500         # the gateway's: how often it reads the tag (default 1000)
//   register = 10         # the gateway's: first holding register, or coil for bits
//   writable = true       # the gateway's: its clients may write the tag
//
// A tag file may also be a whole gateway configuration: its [line],
// [modbus] and [mqtt] tables and log_level are kvgate's, and a reader of
// tags passes over them. Every error names the file, the line and column of
// the key at fault and the key ("tag[1].count").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/request_plan.h"
#include "client/source_error.h"

namespace kvclient {

// What a tag's values are: words in one of the value formats, or bits
// (relays, B, the contacts of T, C and CTC, a bit of a DM, EM or FM word).
struct TagFormat {
    bool bit = false;
    Format format = Format::Unsigned;  // the words' format; Unsigned for bits
};

// "bit", or the word format's own name.
std::string_view tag_format_name(const TagFormat& format);

// The keys of a [[tag]] table, in the order the schema lists them.
enum class TagKey : uint8_t { Name, Address, Count, Format, Contact, PollMs, Register, Writable };
constexpr size_t tag_key_count = 8;
std::string_view tag_key_name(TagKey key);

struct SourcePlace {
    uint32_t line = 0;  // 1-based; 0: nowhere
    uint32_t column = 0;
};

struct Tag {
    std::string name;
    std::string address_text;  // as written in the file
    Address address;           // a contact's device code for a contact
    uint32_t count = 1;        // values
    TagFormat format;
    uint32_t poll_ms = 1000;
    std::optional<uint32_t> reg;  // first holding register or coil; none: not given
    bool writable = false;
    ReadPlan plan;  // the tag's own read

    SourcePlace table;                // its [[tag]] header
    SourcePlace keys[tag_key_count];  // each key given; line 0 for one left out
    // Where `key` is written, or the tag's header when it is not.
    SourcePlace place(TagKey key) const;
    // The same by the key's name ("register"); the header for any other name.
    SourcePlace place(std::string_view key) const;
};

// What differs between the programs that read tag files.
struct TagFileRules {
    uint32_t max_count = max_request_count;  // the most values one tag may have
};

struct TagFileResult {
    bool ok = false;
    std::vector<Tag> tags;  // in file order
    SourceError error;
};

// Parses TOML `text`, read from `path` (which errors name), into its tags.
TagFileResult parse_tag_file(const std::string& text, const std::string& path,
                             const TagFileRules& rules = {});

// "tag[2]": how errors name the tag at `index`.
std::string tag_key_prefix(size_t index);

}  // namespace kvclient
