// kv-sim's frame log: one line per simulator event, with the time in
// seconds since start, the direction and the escaped bytes.
//
//   0.262100 host>sim 9600 "CR"                  a command (its CR not shown)
//   0.263200 sim>host 9600 "CC\r\n"              a reply
//   0.263200 sim>host 9600 "CC" fault=truncate intended="CC\r\n"
//   0.300000 lost 600 "CQ\r\n"                   host bytes at a rate the controller is not at
//   0.251034 break rate=9600
//   0.270000 rate 19200
#pragma once

#include <cstdio>
#include <string>

#include "sim/events.h"

namespace kv::kvsim {

class FrameLog {
  public:
    explicit FrameLog(std::FILE* out) : out_(out) {}
    void record(const sim::Event& event);
    static std::string format(const sim::Event& event);

  private:
    std::FILE* out_;
};

}  // namespace kv::kvsim
