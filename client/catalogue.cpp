#include "client/catalogue.h"

namespace kvclient {

Catalogue read_catalogue(int32_t length, const uint8_t* table) {
    Catalogue catalogue;
    if (length < 0 || length > max_catalogue_entries) {
        catalogue.problem = "the driver reports " + std::to_string(length) + " entries";
        return catalogue;
    }
    if (length > 0 && table == nullptr) {
        catalogue.problem = "the driver reports " + std::to_string(length) + " entries but gives no table";
        return catalogue;
    }
    for (int32_t index = 0; index < length; ++index) {
        const uint8_t* entry = table + 3 * index;
        catalogue.entries.push_back(CatalogueEntry{entry[0], entry[1], entry[2]});
    }
    return catalogue;
}

}  // namespace kvclient
