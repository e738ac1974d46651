// The binary boundary is checked, not trusted: on a 32-bit target every
// record must have exactly the byte offsets the host was built against.
#include <cstddef>
#include <cstdint>

#include "vexon/kv1000.h"

// The failing record and field are spelled out in the compiler's message, since # turns each macro
// argument into text.
#define KV_CHECK_OFFSET(record, field, expected) \
    static_assert(offsetof(record, field) == (expected), #record "." #field " offset")

// The checks from here to the #if hold on every target, whatever its pointer size.
static_assert(sizeof(CommConfig) == 28, "CommConfig size");
KV_CHECK_OFFSET(CommConfig, baud_rate, 8);
// Three address bytes start at 4 and the bit follows at 8; the byte at 7 is the host's own.
static_assert(sizeof(IoArg) == 10, "IoArg size");
KV_CHECK_OFFSET(IoArg, tag, 0);
KV_CHECK_OFFSET(IoArg, device_code, 2);
KV_CHECK_OFFSET(IoArg, address, 4);
KV_CHECK_OFFSET(IoArg, bit, 8);
static_assert(sizeof(StatusReply) == 2, "StatusReply size");
KV_CHECK_OFFSET(StatusReply, code, 0);
KV_CHECK_OFFSET(StatusReply, tag, 1);

#if UINTPTR_MAX == 0xFFFFFFFFu
// These records depend on the pointer size, so their numbers apply only where a pointer takes 4
// bytes.
static_assert(sizeof(IoRequest) == 32, "IoRequest size");
KV_CHECK_OFFSET(IoRequest, io_arg, 4);
KV_CHECK_OFFSET(IoRequest, data_type, 8);
KV_CHECK_OFFSET(IoRequest, offset, 10);
KV_CHECK_OFFSET(IoRequest, count, 12);
KV_CHECK_OFFSET(IoRequest, data, 16);
KV_CHECK_OFFSET(IoRequest, post_delay_ms, 20);
KV_CHECK_OFFSET(IoRequest, timeout_ms, 28);
KV_CHECK_OFFSET(IoRequest, retry_limit, 30);

// The 16 name bytes are followed directly by the value, which fills the remaining 4.
static_assert(sizeof(OptionEntry) == 20, "OptionEntry size");
KV_CHECK_OFFSET(OptionEntry, name, 0);
KV_CHECK_OFFSET(OptionEntry, value, 16);

// The trace callback receives a pointer to this record, so a moved field would be misread by the
// host. Four one-byte fields fill 12 to 15, which puts sent_text at 16 with no gap.
static_assert(sizeof(PacketTrace) == 40, "PacketTrace size");
KV_CHECK_OFFSET(PacketTrace, port, 0);
KV_CHECK_OFFSET(PacketTrace, preset_a, 4);
KV_CHECK_OFFSET(PacketTrace, request, 8);
KV_CHECK_OFFSET(PacketTrace, preset_b, 12);
KV_CHECK_OFFSET(PacketTrace, operation, 13);
KV_CHECK_OFFSET(PacketTrace, result, 14);
KV_CHECK_OFFSET(PacketTrace, read_error, 15);
KV_CHECK_OFFSET(PacketTrace, sent_text, 16);
KV_CHECK_OFFSET(PacketTrace, sent_length, 20);
KV_CHECK_OFFSET(PacketTrace, sent_time, 24);
KV_CHECK_OFFSET(PacketTrace, reply_text, 28);
KV_CHECK_OFFSET(PacketTrace, reply_length, 32);
KV_CHECK_OFFSET(PacketTrace, reply_time, 36);
#endif
