/*
 * The client library's C interface (libkvclient.so, kvclient.dll): the same
 * driver, sessions, address parser, value formats, tag files and memory
 * files as kvhost, callable from C and from any language that calls C
 * (Python's ctypes, C#'s P/Invoke, LabVIEW, Node).
 *
 *   kv_session *s = NULL;
 *   if (kv_open_port("/dev/ttyUSB0", NULL, &s) == KV_OK) {
 *       uint32_t values[10];
 *       size_t stored = 0;
 *       if (kv_read_unsigned(s, "DM100", 10, values, 10, &stored) != KV_OK)
 *           fprintf(stderr, "%s: %s\n", kv_last_error_kind(s), kv_last_error_message(s));
 *   }
 *   kv_close(s);
 *
 * Results. Every call that talks to the controller or can fail returns a
 * kv_result; the session keeps the last one, its kind (the error kinds of
 * kvhost's JSON: "timed-out", "controller-error" ...) and a one-line message
 * until its next call. A failed call stores no values.
 *
 * Memory. Nothing the library returns is the caller's to free. Texts are
 * kept by the session: those of a call (kv_read_text, kv_dump) and of the
 * kv_last_* accessors stay valid until the session's next call other than
 * an accessor (kv_last_*, kv_tag_*, kv_module_*, kv_host_library_path), the
 * tags' until the next kv_read_tags, the module's until kv_close; the
 * caller copies what it keeps. Values go into the caller's arrays, whose
 * capacity the caller gives; the library never writes past it. No C++
 * exception leaves the library.
 *
 * Threads. A session is used by one thread at a time; sessions on different
 * threads run side by side (each loads its own copy of the driver module, as
 * the module keeps one link). kv_request_stop is the exception: any thread
 * or a signal handler may call it while the session is open. The functions
 * without a session (kv_default_options, kv_result_name,
 * kv_library_version) may be called from any thread at any time.
 *
 * Addresses, counts and formats are kvhost's (docs/kvhost.md): "DM100",
 * "MR1203", "MR1200.U", "DM100.3", "T5", "PT5", "ZD1", "W1A", "B2A" ...
 * COUNT counts the device's own elements (words, 32-bit values or bits);
 * with a two-word format (KV_FORMAT_INT32, KV_FORMAT_FLOAT) on a 16-bit
 * device it counts words and must be even. COUNT 0 means one value.
 */
#ifndef VEXON_KV_CLIENT_H
#define VEXON_KV_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KV_CALL __cdecl
#else
#define KV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; kv_library_version() gives the release. */
#define KV_CLIENT_API_VERSION 1

/* Results, one per error kind. kv_result_name() gives the kind's name. */
typedef enum kv_result {
    KV_OK = 0,               /* "success" */
    KV_REFUSED = 1,          /* "refused": the driver refused the request */
    KV_TIMED_OUT = 2,        /* "timed-out": no complete reply in time */
    KV_CONTROLLER_ERROR = 3, /* "controller-error": an error reply, E0 to E5 */
    KV_BAD_REPLY = 4,        /* "bad-reply": a malformed reply */
    KV_PORT_FAILURE = 5,     /* "port-failure": the port did not open, or a port call failed */
    KV_UNKNOWN_FAILURE = 6,  /* "unknown-failure": the driver answered in a way the library does not know */
    KV_USAGE = 7,            /* "usage": a bad address, count, value, option or argument */
    KV_SETUP = 8,            /* "setup": the module or host library missing or lacking a function */
    KV_STOPPED = 9           /* "stopped": kv_request_stop was called */
} kv_result;

/* How values are read and written; the names are kvhost's --format. The
 * functions take a format as an int (any number: one that is no kv_format
 * is a usage error), since an enum's size and range are the compiler's. */
typedef enum kv_format {
    KV_FORMAT_UNSIGNED = 0, /* "unsigned" */
    KV_FORMAT_SIGNED = 1,   /* "signed": two's complement of the element */
    KV_FORMAT_INT32 = 2,    /* "32-bit": two words as one signed value on a 16-bit device */
    KV_FORMAT_HEX = 3,      /* "hex": text only */
    KV_FORMAT_FLOAT = 4     /* "float": IEEE 754 single over two words, low word first */
} kv_format;

typedef struct kv_session kv_session;

/* How a session opens. Fill it with kv_default_options, then change what
 * differs. struct_size lets a later release add fields: a caller built
 * against this header passes sizeof(kv_options), and fields it does not know
 * of keep their defaults. Texts are copied during the open call. */
typedef struct kv_options {
    uint32_t struct_size;
    uint32_t baud;       /* the port's configured rate, 300 to 115200 (standard rates); default 9600 */
    uint32_t timeout_ms; /* time-out of every reply, 1 to 65535; default 3000 */
    uint32_t retries;    /* attempts of each step, 0 to 255 (0 acts like 1); default 3 */
    uint32_t delay_ms;   /* pause after each request, 0 to 255; default 0 */
    /* A serial port only (kv_open_port). */
    uint32_t break_ms;   /* how long the break holds the line low, 1 to 255; 0: the host library's */
    const char* framing; /* "8E1", "8N1", "7E1" ...; NULL: the host library's (8E1) */
    /* The built-in simulator only (kv_open_simulator). */
    uint32_t fixed_rate;         /* 0: follows "SP"; else it listens at this rate only */
    uint32_t turnaround_us;      /* from a command's CR to its reply; default 1000 */
    uint32_t faults_per_million; /* replies per million with a random fault, 0 to 1000000 */
    uint32_t seed;               /* the faults' random sequence; default 1 */
    const char* memory_path;     /* a memory file loaded at the open; NULL: none */
    const char* memory_text;     /* memory-file text loaded at the open (after memory_path); NULL: none */
    /* Both. */
    const char* log_path;     /* append every request's packet trace, with wall-clock times; NULL: none */
    const char* module_path;  /* the driver module; NULL: beside this library, then the system's search */
    const char* hostlib_path; /* the host library; NULL: as the module */
} kv_options;

/* Any thread. */
void KV_CALL kv_default_options(kv_options* options);

/* Open a session on a serial device ("/dev/ttyUSB0", "COM3") or on the host
 * library's built-in simulator; options NULL: the defaults. *session gets a
 * session also when the open fails (its last error says why) and must be
 * given to kv_close; it is NULL only when no memory was left for it. */
int KV_CALL kv_open_port(const char* path, const kv_options* options, kv_session** session);
int KV_CALL kv_open_simulator(const kv_options* options, kv_session** session);

/* Closes the port (a serial port gets its own settings back), unloads the
 * session's module and frees the session. NULL is allowed. No kv_request_stop
 * may run while it does. */
void KV_CALL kv_close(kv_session* session);

/* Stops the session for good: a request under way ends at its next poll of
 * the line and fails with KV_STOPPED, never with values, and so does every
 * later one. Any thread, and async-signal-safe, while the session is open. */
void KV_CALL kv_request_stop(kv_session* session);

/* Per-request settings of the next calls (the port and rate stay as opened):
 * timeout_ms 1 to 65535, retries 0 to 255, delay_ms 0 to 255. */
int KV_CALL kv_set_request_options(kv_session* session, uint32_t timeout_ms, uint32_t retries,
                                   uint32_t delay_ms);

/* Reads. COUNT elements from ADDRESS into `values`, which holds `capacity`
 * values; `stored` (may be NULL) gets the number of values stored. A COUNT
 * whose values do not fit is a usage error and nothing is read.
 *   unsigned: 0 to 65535 per 16-bit element, 0 to 4294967295 per 32-bit one,
 *             0 or 1 per bit;
 *   signed:   two's complement of the element's width;
 *   int32:    two words as one value on a 16-bit device, else as signed;
 *   float:    two words as one float on data words and ZD;
 *   bits:     0 or 1 per bit: relays, B, DM100.3 ..., and the contacts of
 *             T, C and CTC ("T5" reads T5's contact here). */
int KV_CALL kv_read_unsigned(kv_session* session, const char* address, uint32_t count, uint32_t* values,
                             size_t capacity, size_t* stored);
int KV_CALL kv_read_signed(kv_session* session, const char* address, uint32_t count, int32_t* values,
                           size_t capacity, size_t* stored);
int KV_CALL kv_read_int32(kv_session* session, const char* address, uint32_t count, int32_t* values,
                          size_t capacity, size_t* stored);
int KV_CALL kv_read_float(kv_session* session, const char* address, uint32_t count, float* values,
                          size_t capacity, size_t* stored);
int KV_CALL kv_read_bits(kv_session* session, const char* address, uint32_t count, uint8_t* bits,
                         size_t capacity, size_t* stored);

/* The values as kvhost's read prints them: one line per value, the address
 * and the value in `format` ("DM100  11\nDM101  22\n"). contact non-zero:
 * the contacts of T, C and CTC. *text is the session's (see Memory). */
int KV_CALL kv_read_text(kv_session* session, const char* address, uint32_t count, int format, int contact,
                         const char** text);

/* What a read of COUNT elements from ADDRESS in `format` gives, without
 * talking to the controller: the bits of each value (1 for a bit, 16 or 32)
 * and the number of values, so that a caller can size its array and pick the
 * read (kv_read_bits for width 1). contact as for kv_read_text. Any session,
 * open or not. */
int KV_CALL kv_describe(kv_session* session, const char* address, uint32_t count, int format, int contact,
                        uint32_t* width, size_t* values);

/* Writes, one value per element (two words per value for int32 and float on
 * a 16-bit device), range-checked as kvhost checks them; a value out of
 * range is a usage error and nothing is written. The driver writes at most
 * eight values per command: when a later command fails, the earlier ones
 * stay written, and kv_last_written_elements says how many elements the
 * controller took. */
int KV_CALL kv_write_unsigned(kv_session* session, const char* address, const uint32_t* values, size_t count);
int KV_CALL kv_write_signed(kv_session* session, const char* address, const int32_t* values, size_t count);
int KV_CALL kv_write_int32(kv_session* session, const char* address, const int32_t* values, size_t count);
int KV_CALL kv_write_float(kv_session* session, const char* address, const float* values, size_t count);
/* Values as typed on kvhost's command line, in `format` ("0x1F", "-5", "1.5"). */
int KV_CALL kv_write_text(kv_session* session, const char* address, int format, const char* const* values,
                          size_t count);

/* Sets (on non-zero) or resets one bit: a relay, a B bit, a contact of T, C
 * or CTC, or a bit of a DM, EM or FM word ("DM100.3"). */
int KV_CALL kv_force(kv_session* session, const char* address, int on);

/* Reads every tag of a TOML tag list (kvhost's read --tags). The result is
 * KV_OK when every request succeeded, else the first failed one's; each tag
 * keeps its own. *tags (may be NULL) gets the number of tags. */
int KV_CALL kv_read_tags(kv_session* session, const char* path, size_t* tags);

/* The tags of the last kv_read_tags, by index (0 to tags - 1), in file
 * order. Out of range: "", 0 or KV_USAGE. */
const char* KV_CALL kv_tag_name(const kv_session* session, size_t tag);
const char* KV_CALL kv_tag_address(const kv_session* session, size_t tag);
int KV_CALL kv_tag_format(const kv_session* session, size_t tag);         /* a kv_format */
int KV_CALL kv_tag_result(const kv_session* session, size_t tag);         /* its request's kv_result */
uint32_t KV_CALL kv_tag_width(const kv_session* session, size_t tag);     /* bits per value: 1, 16 or 32 */
size_t KV_CALL kv_tag_value_count(const kv_session* session, size_t tag); /* 0 when its request failed */
/* A value's bits, low word first (a float's IEEE 754 bits), and its text. */
uint32_t KV_CALL kv_tag_raw(const kv_session* session, size_t tag, size_t value);
const char* KV_CALL kv_tag_text(const kv_session* session, size_t tag, size_t value);

/* A range of one device as a memory file (kvhost dump): a comment line, then
 * every element, zeros included. contact non-zero: T, C, CTC contacts. */
int KV_CALL kv_dump(kv_session* session, const char* address, uint32_t count, int contact, const char** text);

/* Writes back what a memory file names (kvhost restore), from a file or from
 * its text. The whole text is checked first: a bad line writes nothing.
 * Stops at the first failed request; kv_last_written_elements and
 * kv_last_failed_line say how far it got. */
int KV_CALL kv_restore(kv_session* session, const char* path);
int KV_CALL kv_restore_text(kv_session* session, const char* text);

/* The last call's result, its kind's name ("" on success), its message
 * ("" on success) and the driver's status byte (0 when there was none). */
int KV_CALL kv_last_result(const kv_session* session);
const char* KV_CALL kv_last_error_kind(const kv_session* session);
const char* KV_CALL kv_last_error_message(const kv_session* session);
uint32_t KV_CALL kv_last_status(const kv_session* session);
/* Elements the controller took in the last write, force or restore, also
 * when it failed part way. A command whose reply was lost may have been
 * carried out as well; it is not counted. */
uint32_t KV_CALL kv_last_written_elements(const kv_session* session);
/* The memory-file line of the request a restore stopped at; 0 if none. */
size_t KV_CALL kv_last_failed_line(const kv_session* session);
/* The packet trace of the last call, one line per reply, as kvhost --trace. */
const char* KV_CALL kv_last_trace(const kv_session* session);

/* "success", "refused", "timed-out" ...; "unknown" for any other number. Any thread. */
const char* KV_CALL kv_result_name(int result);

/* This library's release ("2.7.0"). Any thread. */
const char* KV_CALL kv_library_version(void);
/* The session's driver module: its version text ("KEYENKV-VER2.7") and the
 * full paths of the module and the host library it loaded; "" before they
 * loaded. */
const char* KV_CALL kv_module_version(const kv_session* session);
const char* KV_CALL kv_module_path(const kv_session* session);
const char* KV_CALL kv_host_library_path(const kv_session* session);

#ifdef __cplusplus
}
#endif

#endif /* VEXON_KV_CLIENT_H */
