/*
 * Makes a fresh copy of the built-in page for each call and fills its two placeholders.
 */
#include "status_page.h"

namespace kvgate {

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so it ends even when `to` contains `from`.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string status_page(const std::string& nonce, uint32_t refresh_ms) {
    std::string page = status_page_template;
    replace_all(page, "__NONCE__", nonce);
    replace_all(page, "__REFRESH_MS__", std::to_string(refresh_ms));
    return page;
}

}  // namespace kvgate
