// The live page: one HTML file with its style and script inside (nothing
// fetched from elsewhere), built into the program from status_page.html.
#pragma once

#include <cstdint>
#include <string>

namespace kvgate {

// The page with __NONCE__ and __REFRESH_MS__ still to fill in.
extern const char* const status_page_template;

// The page for one response: `nonce` in the style and script tags (the
// Content-Security-Policy names it), the refresh period in the script.
std::string status_page(const std::string& nonce, uint32_t refresh_ms);

}  // namespace kvgate
