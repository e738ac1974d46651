// The driver's device catalogues as kvhost reads them: entries of three
// bytes, and the optimisation table, checked before use since they come
// from a module kvhost did not build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvclient {

struct CatalogueEntry {
    uint8_t code = 0;
    uint8_t second = 0;  // byte 2 of the entry
    uint8_t third = 0;   // byte 3: width in words (word devices) or bits per word (bit devices)
};

struct Catalogue {
    std::vector<CatalogueEntry> entries;
    std::string problem;  // why the driver's table was not taken, or empty
};

// A length beyond this is not a catalogue but a broken module.
constexpr int32_t max_catalogue_entries = 256;

// The driver's optimisation parameters, indices 0 to 4: what `kvhost
// devices` shows of GetOptimizeTable.
constexpr uint8_t optimise_table_entries = 5;

Catalogue read_catalogue(int32_t length, const uint8_t* table);

}  // namespace kvclient
