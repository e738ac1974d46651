/* A C host's view of the public headers: everything here must compile as
 * C99, and the address packing must lay the three bytes out low byte first
 * and leave the host's byte behind them alone. */
#include <stdio.h>
#include <string.h>

#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"
#include "vexon/kv1000_codes.h"
#include "vexon/pelkor_host.h"

static int failures = 0;
static int checks = 0;

static void check(int condition, const char* what) {
    ++checks;
    if (!condition) {
        ++failures;
        printf("FAIL: %s\n", what);
    }
}

/* The codes are constants a C switch takes. */
static const char* status_name(uint8_t code) {
    switch (code & ~KV1000_STATUS_WRITE_FORCE_FLAG) {
        case KV1000_STATUS_REQUEST_REJECTED: /* also E0 */
            return "rejected or E0";
        case KV1000_STATUS_PORT_FAILED:
            return "port failed";
        case KV1000_STATUS_BAD_FRAME:
            return "bad frame";
        case KV1000_STATUS_TIMED_OUT:
            return "timed out";
        case KV1000_STATUS_ERROR_REPLY_E1E4:
            return "E1 or E4";
        case KV1000_STATUS_ERROR_REPLY_OTHER:
            return "E2, E3 or E5";
        default:
            return "unknown";
    }
}

int main(void) {
    IoArg arg;
    IoRequest request;
    StatusReply status;

    memset(&arg, 0xAB, sizeof arg);
    kv1000_set_io_arg_address(&arg, 0x123456u);
    check(arg.address[0] == 0x56 && arg.address[1] == 0x34 && arg.address[2] == 0x12,
          "the address is packed low byte first");
    check(arg.host7 == 0xAB && arg.tag == 0xAB && arg.bit == 0xABAB, "nothing else of the IoArg changes");
    check(kv1000_io_arg_address(&arg) == 0x123456u, "the packed address reads back");

    kv1000_set_io_arg_address(&arg, 0xFF000001u);
    check(kv1000_io_arg_address(&arg) == 1u, "an address beyond 24 bits keeps its low 24 bits");
    kv1000_set_io_arg_address(&arg, KV1000_MAX_ELEMENT_ADDRESS);
    check(kv1000_io_arg_address(&arg) == KV1000_MAX_ELEMENT_ADDRESS, "the largest address fits");

    /* The constants go into the records' byte fields as they are. */
    memset(&request, 0, sizeof request);
    request.data_type = KV1000_DATA_TYPE_DOUBLE_WORD;
    status.code = KV1000_STATUS_TIMED_OUT | KV1000_STATUS_WRITE_FORCE_FLAG;
    check(request.data_type == KV1000_DATA_TYPE_DOUBLE_WORD, "a data type fits IoRequest.data_type");
    check(strcmp(status_name(status.code), "timed out") == 0, "a write's status names its read code");
    check(strcmp(status_name(KV1000_STATUS_ERROR_REPLY_E0), "rejected or E0") == 0,
          "the refusal and E0 share one code");

    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
