// kvhost's own version, set by the build.
#pragma once

#ifndef KVHOST_VERSION
#define KVHOST_VERSION "unknown"
#endif

namespace kvhost {

constexpr const char* kvhost_version = KVHOST_VERSION;

}  // namespace kvhost
