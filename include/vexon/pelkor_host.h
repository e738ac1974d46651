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

/* The declarations keep the layout of the binary interface they mirror. */
/* clang-format off */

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
    PELKOR_NOT_SIMULATOR = 7,  /* the handle is open but is a serial port, not the built-in simulator */
    PELKOR_BAD_TEXT = 8,       /* memory text with an error; nothing was changed */
    PELKOR_TOO_SMALL = 9,      /* the buffer cannot hold the text; the length tells the size needed */
    PELKOR_HUNG_UP = 10,       /* the port's device has gone; the library reopens it by its path when it is back */
};

typedef struct PelkorPortSettings {
    uint32_t baud_rate;   /* the configured rate, 300 to 115200 */
    uint8_t  data_bits;   /* 7 or 8 */
    char     parity;      /* 'N', 'E' or 'O' */
    uint8_t  stop_bits;   /* 1 or 2 */
    uint8_t  break_ms;    /* how long COMM_sendBREAK holds the line low, 1 to 255 ms; 0: two character
                             times at the port's current rate, at least 2 ms */
} PelkorPortSettings;

/* The built-in simulator: a controller on a line of its own, in real time.
 * COMM_GetConfig always reports configured_baud with 8 data bits, even
 * parity and 1 stop bit; the port runs at that rate until COMM_SetConfig
 * changes it (to a rate the library's serial ports take). Bytes travel at
 * the port's rate, 10 bits each, and the controller hears and answers only
 * at the rate it listens at. COMM_sendBREAK holds the line 250 ms and resets
 * the controller: bracket closed, 9600 baud (unless fixed_rate). COMM_Flush
 * 0 drops reply bytes that have arrived and not been read; 1 has nothing to
 * drop (writes go onto the line at once). */
typedef struct PelkorSimulatorSettings {
    uint32_t configured_baud;     /* the port's configured rate: what COMM_GetConfig reports */
    uint32_t fixed_rate;          /* 0: the controller follows "SP" and goes to 9600 on a break; else
                                     it always listens at this rate: 9600, 19200, 38400, 57600, 115200 */
    uint32_t turnaround_us;       /* from the CR of a command to the start of its reply */
    uint32_t faults_per_million;  /* replies per million, 0 to 1000000, that get a random fault: bytes
                                     ahead of the reply, a dropped, truncated, corrupted or delayed
                                     reply, extra bytes, an error reply, or line noise (flipped bits:
                                     a parity error arrives as a NUL) */
    uint32_t seed;                /* the faults' random sequence: the same seed and traffic give the same faults */
} PelkorSimulatorSettings;

/* 8 data bits, even parity, 1 stop bit, 9600 baud, the default break. */
void pelkor_default_settings(PelkorPortSettings *settings);
/* Configured at 9600 baud, following "SP", 1000 us turnaround, no faults, seed 1. */
void pelkor_default_simulator_settings(PelkorSimulatorSettings *settings);

/* Opens a serial device by path (/dev/ttyUSB0, COM3, \\.\COM12). */
int32_t pelkor_open_port(const char *path, const PelkorPortSettings *settings, uint32_t *handle);

/* Opens the built-in controller simulator, in real time, as a port. Its
 * memory starts all zero. PELKOR_BAD_RATE for a configured or fixed rate
 * out of range, PELKOR_BAD_SETTINGS for faults_per_million above 1000000. */
int32_t pelkor_open_simulator(const PelkorSimulatorSettings *settings, uint32_t *handle);

/* Sets the simulator's memory from text in its memory file format, e.g.
 *   # comment
 *   DM00100 = 1234
 *   DM00200 = 1 2 3        consecutive elements
 *   DM00300.D = 70000      32 bits over two words
 *   T0005.set = 100
 *   MR00300.U = 0x00FF     16 relays
 * The elements the text names get its values, the others keep theirs. A
 * text with an error changes nothing: PELKOR_BAD_TEXT, and the last error
 * names the line ("line 3: bad value ..."). PELKOR_NO_HANDLE for an unknown
 * handle, PELKOR_NOT_SIMULATOR for a serial port. */
int32_t pelkor_simulator_load_memory(uint32_t handle, const char *text);

/* The simulator's memory as memory file text: every element that is not
 * zero, so that loading it into a fresh simulator gives the same memory.
 * *length gets the text's length without its closing NUL. When
 * size > *length, the text and a NUL are stored in buffer; otherwise
 * PELKOR_TOO_SMALL, and buffer (if size > 0) holds an empty text. Call with
 * size 0 (buffer may then be NULL) to learn the length. */
int32_t pelkor_simulator_save_memory(uint32_t handle, char *buffer, uint32_t size, uint32_t *length);

int32_t pelkor_close_port(uint32_t handle);

/* The condition of a port's line: PELKOR_OK while its device is there,
 * PELKOR_HUNG_UP from a hang-up until the library has reopened the device
 * (it tries from within the COMM_* calls, at most every 500 ms, by the same
 * path with the same settings), PELKOR_NO_HANDLE for an unknown handle. The
 * built-in simulator is always PELKOR_OK. When reopened is not NULL it gets
 * how many times the library has reopened the port since it was opened. */
int32_t pelkor_port_condition(uint32_t handle, uint32_t *reopened);

/* A one-line description of the last failure, on the calling thread, of a
 * host-side function or a port function (COMM_*). */
const char *pelkor_last_error(void);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VEXON_PELKOR_HOST_H */
