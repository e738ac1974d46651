/*
 * vexon_Keyence_KV1000: the driver module's binary boundary.
 *
 * These are the exact C declarations that every build of the driver uses:
 * the records that cross the boundary, the twelve exports of the driver
 * module and the eight functions it imports from the host library
 * (Pelkor.dll on Windows, libPelkor.so on Linux). A host, a host library or
 * a test harness written against this header links and loads with any
 * build of the driver for the same target.
 *
 * On a 32-bit target the records have fixed byte offsets (checked at
 * compile time by every 32-bit build); on a 64-bit target the same
 * declarations give the natural layout.
 */
#ifndef VEXON_KV1000_H
#define VEXON_KV1000_H

#include <stdint.h>

/* The declarations keep the layout of the binary interface they mirror. */
/* clang-format off */

#ifdef __cplusplus
extern "C" {
#endif

/* Third 32-bit field: the baud rate. The driver touches no other field. */
typedef struct CommConfig {
    uint32_t field0;
    uint32_t field1;
    uint32_t baud_rate;
    uint32_t field3, field4, field5, field6;
} CommConfig;

typedef struct IoArg {            /* no pointer: 10 bytes on every target */
    uint8_t  tag;
    uint8_t  host1;
    uint16_t device_code;
    uint8_t  address[3];          /* 24-bit element address, low byte first */
    uint8_t  host7;
    uint16_t bit;
} IoArg;

typedef struct IoRequest {
    uint8_t  host0[4];
    IoArg   *io_arg;
    uint8_t  data_type;
    uint8_t  host9;
    uint16_t offset;
    uint16_t count;
    uint8_t  host14[2];
    void    *data;
    uint8_t  post_delay_ms;
    uint8_t  host21[7];
    uint16_t timeout_ms;
    uint8_t  retry_limit;
    uint8_t  host31;
} IoRequest;

typedef struct StatusReply {
    uint8_t code;
    uint8_t tag;
} StatusReply;

typedef struct OptionEntry {
    char  name[16];
    void *value;
} OptionEntry;

typedef struct PacketTrace {
    uint32_t    port;
    uint8_t     preset_a;
    uint8_t     unused5[3];
    IoRequest  *request;
    uint8_t     preset_b;
    uint8_t     operation;
    uint8_t     result;
    uint8_t     read_error;
    const char *sent_text;
    uint16_t    sent_length;
    uint8_t     unused22[2];
    uint32_t    sent_time;
    const char *reply_text;
    uint16_t    reply_length;
    uint8_t     unused34[2];
    uint32_t    reply_time;
} PacketTrace;

/* The value of the option "PKT_DBG_WRITE". */
typedef void (*PacketTraceCallback)(PacketTrace *trace);

/* ---- Exports of the driver module ------------------------------------- */

int32_t        init_controller_driver(uint32_t reserved, const OptionEntry *options, uint16_t count);
void           get_DLL_version(char *buffer);            /* at least 20 bytes */
int32_t        notify_communication_close(void);
int32_t        read_command (uint32_t port, IoRequest *request, StatusReply *status);
int32_t        write_command(uint32_t port, IoRequest *request, StatusReply *status);
int32_t        force_command(uint32_t port, IoRequest *request, StatusReply *status);
int32_t        GetWordDeviceTableLength(void);
const uint8_t *GetWordDeviceTable(void);
int32_t        GetBitDeviceTableLength(void);
const uint8_t *GetBitDeviceTable(void);
uint8_t        GetOptimizeTable(uint8_t index);
int32_t        TranslateIoArg(const IoRequest *request, char *text, uint32_t size);

/* ---- Imports from the host library ------------------------------------ */

int32_t  COMM_GetConfig (uint32_t port, CommConfig *config);       /* 0: success, config filled */
int32_t  COMM_SetConfig (uint32_t port, CommConfig *config);       /* 0: success */
void     COMM_sendBREAK (uint32_t port);
int32_t  COMM_WriteData (uint32_t port, const void *data, uint32_t length,
                         uint32_t *written, uint32_t timeout_ms);  /* 0: success */
int32_t  COMM_ReadData  (uint32_t port, void *data, uint32_t size,
                         uint32_t *received);                      /* 0: no error */
int32_t  COMM_Flush     (uint32_t port, int32_t selector);         /* result ignored */
uint32_t sc_getTimeStamp(void);                                    /* milliseconds */
void     sc_sleep       (uint32_t milliseconds);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VEXON_KV1000_H */
