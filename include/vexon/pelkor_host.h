/*
 * Host-side functions of the Pelkor host library (Pelkor.dll on Windows,
 * libPelkor.so on Linux). The driver module never calls these: a host uses
 * them to open the ports whose handles it then passes to the driver.
 *
 * The eight functions the driver imports (COMM_*, sc_*) are declared in
 * vexon/kv1000.h. A port handle from pelkor_open_port or
 * pelkor_open_simulator is the `port` argument of those functions and of the
 * driver's read_command, write_command and force_command.
 *
 * How the library fills CommConfig (the driver changes only baud_rate):
 *   field0    data bits (7 or 8)
 *   field1    parity as a character: 'N', 'E' or 'O'
 *   baud_rate bits per second
 *   field3    stop bits (1 or 2)
 *   field4..6 0, reserved
 *
 * COMM_Flush selectors: 0 drops received input not yet read, 1 drops output
 * not yet sent; any other selector fails and drops nothing. Handles are 1 to
 * 64 (0 is never a handle); every port function fails on an unknown handle.
 */
#ifndef VEXON_PELKOR_HOST_H
#define VEXON_PELKOR_HOST_H

#include <stdint.h>

#include "vexon/kv1000.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the host-side functions. */
enum PelkorResult {
    PELKOR_OK = 0,
    PELKOR_NOT_FOUND = 1,      /* no such device */
    PELKOR_PERMISSION = 2,     /* the device exists but may not be opened */
    PELKOR_BAD_RATE = 3,       /* a rate the port or the library does not support */
    PELKOR_BAD_SETTINGS = 4,   /* data bits, parity or stop bits out of range */
    PELKOR_IO_ERROR = 5,       /* the system refused a call on an open port */
    PELKOR_NO_HANDLE = 6,      /* too many open ports, or an unknown handle */
};

typedef struct PelkorPortSettings {
    uint32_t baud_rate;   /* the configured rate, 300 to 115200 */
    uint8_t  data_bits;   /* 7 or 8 */
    char     parity;      /* 'N', 'E' or 'O' */
    uint8_t  stop_bits;   /* 1 or 2 */
    uint8_t  reserved;
} PelkorPortSettings;

typedef struct PelkorSimulatorSettings {
    uint32_t configured_baud;     /* the rate COMM_GetConfig reports for the port */
    uint32_t fixed_rate;          /* 0: the controller follows "SP"; else it always listens at this rate */
    uint32_t turnaround_us;       /* the controller's delay before it answers */
    uint32_t faults_per_million;  /* chance of an injected fault per reply */
    uint32_t seed;                /* makes injected faults reproducible */
} PelkorSimulatorSettings;

/* 8 data bits, even parity, 1 stop bit, 9600 baud. */
void pelkor_default_settings(PelkorPortSettings *settings);
/* Configured at 9600 baud, following "SP", 1000 us turnaround, no faults, seed 1. */
void pelkor_default_simulator_settings(PelkorSimulatorSettings *settings);

/* Opens a serial device by path (/dev/ttyUSB0, COM3, \\.\COM12). */
int32_t pelkor_open_port(const char *path, const PelkorPortSettings *settings, uint32_t *handle);

/* Opens the built-in controller simulator, in real time, as a port. */
int32_t pelkor_open_simulator(const PelkorSimulatorSettings *settings, uint32_t *handle);

int32_t pelkor_close_port(uint32_t handle);

/* A one-line description of the last failure, on the calling thread, of a
 * host-side function or a port function (COMM_*). */
const char *pelkor_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXON_PELKOR_HOST_H */
