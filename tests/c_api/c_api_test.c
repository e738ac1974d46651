/*
 * The C interface as a C program sees it: this file includes only the
 * library's header (and the C library's), and talks to the real driver
 * module and the host library's built-in simulator, in real time. Every
 * buffer the library fills lies between guard bytes, checked after each call.
 *
 *   c_api_test SCRATCH_FOLDER [FAKE_DRIVER_MODULE]
 *
 * The stand-in driver module (tests/kvhost/fake, Linux only) gives the
 * outcomes the real module gives only on a broken line: a refused request, a
 * port failure, a bad frame, a driver that stores beyond the buffer.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexon/kv_client.h"

#ifndef KV_EXPECTED_VERSION
#error "the build gives the project's version as KV_EXPECTED_VERSION"
#endif

/* Folder for the memory, log and tag files the tests write. Without a first argument it is the
   current directory. */
static const char *scratch = ".";
static const char *fake_module = NULL;
/* Name printed in brackets with a failed check. main sets it before each test, and tests that loop
   over cases change it to the case at hand, so a message tells which row failed. */
static const char *current_test = "";
/* Failed checks so far, over all tests. It goes up and is not reset; main compares it before and
   after a test to judge that test. */
static int failures = 0;

/* Counts and reports a failure but lets the test go on. The condition comes back as the return
   value, so a caller can skip steps that make no sense after the failure, such as using a NULL
   session. */
static int check(int ok, const char *what, const char *file, int line) {
    if (!ok) {
        fprintf(stderr, "%s:%d: [%s] check failed: %s\n", file, line, current_test, what);
        ++failures;
    }
    return ok;
}
/* The comparison with 0 turns a pointer, size or flag into a plain int before the call, and
   #condition gives the message the source text of the check. */
#define CHECK(condition) check((condition) != 0, #condition, __FILE__, __LINE__)

/* A call's result, with the session's message when it is not the one expected. */
static int check_result(kv_session *s, int got, int expected, const char *call, const char *file, int line) {
    /* A wrong result is reported by name together with the session's own message, which usually
       tells why. The second check below is then left out, so one bad call counts as one failure. */
    if (got != expected) {
        fprintf(stderr, "%s:%d: [%s] %s gave %s (%s), expected %s\n", file, line, current_test, call,
                kv_result_name(got), kv_last_error_message(s), kv_result_name(expected));
        ++failures;
        return 0;
    }
    /* The session must remember the same result the call returned. This is tested with every
       expected result, successes included, so a call that returns a code without recording it is
       found here. */
    if (kv_last_result(s) != got) {
        fprintf(stderr, "%s:%d: [%s] kv_last_result %d differs from the result %d\n", file, line, current_test,
                kv_last_result(s), got);
        ++failures;
        return 0;
    }
    return 1;
}
/* The call is a function argument, so it runs once although the macro also prints its text. The
   line number is that of the test, not of the helper. */
#define CHECK_RESULT(s, call, expected) check_result((s), (call), (expected), #call, __FILE__, __LINE__)

/* Looks for a part of the text, so messages may carry more detail around it. A NULL text counts as
   a failure and is printed as (NULL) rather than handed to strstr. */
static int check_contains(const char *text, const char *part, const char *file, int line) {
    if (text == NULL || strstr(text, part) == NULL) {
        fprintf(stderr, "%s:%d: [%s] \"%s\" not in the text: %s\n", file, line, current_test, part,
                text != NULL ? text : "(NULL)");
        ++failures;
        return 0;
    }
    return 1;
}
#define CHECK_CONTAINS(text, part) check_contains((text), (part), __FILE__, __LINE__)

/* Guard bytes on both sides of every array the library fills. */
#define GUARD_BYTES 32
/* A pattern unlike the zeros and small numbers the tests read, so a stray store of those shows up. */
#define GUARD_VALUE 0xA5
/* The uint64_t member is there for alignment alone: it makes the byte array start where any of the
   element types used here may start. As 32 is a multiple of 8, the array behind the front guard is
   aligned too. It has room for 1024 - 32 = 992 bytes, and what a read does not use serves as the
   rear guard. */
typedef struct Guarded {
    union {
        unsigned char bytes[1024];
        uint64_t align;
    } area;
} Guarded;

/* Fills the whole area anew, so it must be called before the read under test and wipes what an
   earlier read left there. A value the library fails to store then shows as guard bytes instead of
   passing with the old contents. The void pointer lets one Guarded serve arrays of any element
   type in turn. */
static void *guarded_array(Guarded *g) {
    memset(g->area.bytes, GUARD_VALUE, sizeof g->area.bytes);
    return g->area.bytes + GUARD_BYTES;
}

/* True when nothing before the array and nothing after its first `used`
 * bytes changed. */
static int guards_intact(const Guarded *g, size_t used) {
    /* `used` is in bytes, not elements: three uint32_t values make 12, so indexes 32 to 43 are
       free to change. With 0 the whole area must be untouched, which is how failed reads are
       checked. */
    for (size_t index = 0; index < sizeof g->area.bytes; ++index) {
        const int inside = index >= GUARD_BYTES && index < GUARD_BYTES + used;
        if (!inside && g->area.bytes[index] != GUARD_VALUE) {
            /* The position is printed relative to the array's start: -1 is the byte just before
               it, and 12 is the first byte after three 32-bit values. */
            fprintf(stderr, "    guard byte %ld changed to 0x%02X\n", (long)index - GUARD_BYTES,
                    g->area.bytes[index]);
            return 0;
        }
    }
    return 1;
}

/* Defaults with a faster line. The tests run in real time, so the higher baud rate shortens them.
   Callers change further fields in the returned copy. */
static kv_options fast_options(void) {
    kv_options options;
    /* This must come before any field is set: it also fills struct_size, and an open with
       struct_size 0 is refused. */
    kv_default_options(&options);
    options.baud = 115200;
    return options;
}

/* Returns an open session the caller must close, or NULL after the failure has been counted, so
   callers simply return on NULL. The options may be NULL, which gives the defaults. */
static kv_session *open_simulator(const kv_options *options) {
    kv_session *s = NULL;
    const int result = kv_open_simulator(options, &s);
    /* The order matters: with a NULL session the second check is skipped. A session that exists
       but did not open is still closed here, because a failed open hands one back too. */
    if (!CHECK(s != NULL) || !CHECK_RESULT(s, result, KV_OK)) {
        kv_close(s);
        return NULL;
    }
    return s;
}

/* A file that cannot be made is counted as a failure here, and the test goes on; the later checks
   on its contents then fail as well. */
static void write_file(const char *path, const char *text) {
    FILE *file = fopen(path, "w");
    if (CHECK(file != NULL)) {
        fputs(text, file);
        fclose(file);
    }
}

/* ---------------------------------------------------------------------- */

static void test_versions_and_paths(void) {
    /* Compares the library with the version the build passed in, so a stale library picked up at
       run time is noticed. */
    CHECK(strcmp(kv_library_version(), KV_EXPECTED_VERSION) == 0);
    kv_session *s = open_simulator(NULL);
    if (s == NULL) {
        return;
    }
    CHECK(strcmp(kv_module_version(s), "KEYENKV-VER2.7") == 0);
#ifdef _WIN32
    CHECK_CONTAINS(kv_module_path(s), "vexon_Keyence_KV1000.dll");
    CHECK_CONTAINS(kv_host_library_path(s), "Pelkor.dll");
#else
    CHECK_CONTAINS(kv_module_path(s), "/libvexon_Keyence_KV1000.so");
    CHECK_CONTAINS(kv_host_library_path(s), "/libPelkor.so");
#endif
    /* A session without an error gives an empty string here, not NULL, so strcmp can take it
       directly. */
    CHECK(strcmp(kv_last_error_kind(s), "") == 0);
    kv_close(s);
    /* Closing NULL must do nothing. Other tests rely on it when they close a session that may not
       have opened. */
    kv_close(NULL);
}

/* Checks the text for each result code, as programs may print or compare it. The last two rows, 10
   and -1, are no results and must still give a printable string. */
static void test_result_names(void) {
    static const struct {
        int result;
        const char *name;
    } names[] = {
        {KV_OK, "success"},
        {KV_REFUSED, "refused"},
        {KV_TIMED_OUT, "timed-out"},
        {KV_CONTROLLER_ERROR, "controller-error"},
        {KV_BAD_REPLY, "bad-reply"},
        {KV_PORT_FAILURE, "port-failure"},
        {KV_UNKNOWN_FAILURE, "unknown-failure"},
        {KV_USAGE, "usage"},
        {KV_SETUP, "setup"},
        {KV_STOPPED, "stopped"},
        {10, "unknown"},
        {-1, "unknown"},
    };
    for (size_t index = 0; index < sizeof names / sizeof names[0]; ++index) {
        if (!CHECK(strcmp(kv_result_name(names[index].result), names[index].name) == 0)) {
            /* CHECK prints only the expression, which is the same for all rows, so the number and
               the name received are added here. */
            fprintf(stderr, "    %d is \"%s\"\n", names[index].result, kv_result_name(names[index].result));
        }
    }
}

/* Each typed write read back through the typed reads, every array guarded. */
static void test_typed_round_trips(void) {
    /* All steps share one simulator, and later ones build on earlier values: DM100 to DM102 are
       written first, then a bit of DM100 is forced, and the text reads near the end expect the
       outcome of both. Moving a step may change what a later one must find. */
    kv_options options = fast_options();
    kv_session *s = open_simulator(&options);
    if (s == NULL) {
        return;
    }
    Guarded g;
    /* Starts at a count no read here gives, so a call that leaves it unset fails the check. */
    size_t stored = 99;

    /* The lowest value, a plain one and the highest that fits a 16-bit word. */
    const uint32_t words[] = {0, 1, 65535};
    CHECK_RESULT(s, kv_write_unsigned(s, "DM100", words, 3), KV_OK);
    CHECK(kv_last_written_elements(s) == 3);
    uint32_t *u = guarded_array(&g);
    /* Room for five: the two after the three read keep their guard bytes. */
    CHECK_RESULT(s, kv_read_unsigned(s, "DM100", 3, u, 5, &stored), KV_OK);
    CHECK(stored == 3 && u[0] == 0 && u[1] == 1 && u[2] == 65535);
    CHECK(guards_intact(&g, 3 * sizeof *u));

    const int32_t signed_words[] = {-32768, -1, 32767};
    CHECK_RESULT(s, kv_write_signed(s, "DM110", signed_words, 3), KV_OK);
    int32_t *i = guarded_array(&g);
    CHECK_RESULT(s, kv_read_signed(s, "DM110", 3, i, 3, &stored), KV_OK);
    CHECK(stored == 3 && i[0] == -32768 && i[1] == -1 && i[2] == 32767);
    CHECK(guards_intact(&g, 3 * sizeof *i));
    u = guarded_array(&g);
    CHECK_RESULT(s, kv_read_unsigned(s, "DM110", 3, u, 3, &stored), KV_OK);
    /* The same words read without a sign: -32768 is stored as 0x8000, which is 32768, and -1 as
       0xFFFF, which is 65535. */
    CHECK(u[0] == 32768 && u[1] == 65535 && u[2] == 32767);

    /* Two words per value, low word first; COUNT counts the words. */
    const int32_t pairs[] = {INT32_MIN, 70000};
    CHECK_RESULT(s, kv_write_int32(s, "DM120", pairs, 2), KV_OK);
    /* Two 32-bit values were passed, but the count is of elements written to the device, here four
       words. */
    CHECK(kv_last_written_elements(s) == 4);
    i = guarded_array(&g);
    /* The two numbers count different things: 4 is words in the controller, 2 is values the array
       has room for. */
    CHECK_RESULT(s, kv_read_int32(s, "DM120", 4, i, 2, &stored), KV_OK);
    CHECK(stored == 2 && i[0] == INT32_MIN && i[1] == 70000);
    CHECK(guards_intact(&g, 2 * sizeof *i));
    u = guarded_array(&g);
    CHECK_RESULT(s, kv_read_unsigned(s, "DM120", 4, u, 4, &stored), KV_OK);
    /* INT32_MIN is 0x80000000, so its low word is 0 and its high word 0x8000. 70000 is 0x11170:
       low word 0x1170, high word 1. */
    CHECK(u[0] == 0 && u[1] == 0x8000 && u[2] == (70000 & 0xFFFF) && u[3] == 1);

    /* 1.5 is exact in binary, -0.1 is rounded, and the last is the largest finite float. The
       comparison below is by bytes, so a value that lost even its last bit on the way would fail. */
    const float reals[] = {1.5f, -0.1f, 3.4028235e38f};
    CHECK_RESULT(s, kv_write_float(s, "DM130", reals, 3), KV_OK);
    float *f = guarded_array(&g);
    CHECK_RESULT(s, kv_read_float(s, "DM130", 6, f, 3, &stored), KV_OK);
    CHECK(stored == 3 && memcmp(f, reals, sizeof reals) == 0);
    CHECK(guards_intact(&g, sizeof reals));

    /* 32-bit devices: a set value, ZD. */
    const uint32_t preset = 100000;
    /* 100000 does not fit 16 bits, so this passes only if PT5 is handled as one 32-bit element
       instead of a word. */
    CHECK_RESULT(s, kv_write_unsigned(s, "PT5", &preset, 1), KV_OK);
    u = guarded_array(&g);
    CHECK_RESULT(s, kv_read_unsigned(s, "PT5", 1, u, 1, &stored), KV_OK);
    CHECK(stored == 1 && u[0] == 100000);
    const int32_t minus_five = -5;
    CHECK_RESULT(s, kv_write_signed(s, "ZD1", &minus_five, 1), KV_OK);
    i = guarded_array(&g);
    /* A COUNT of 0 stands for one value, as `stored` confirms below. */
    CHECK_RESULT(s, kv_read_signed(s, "ZD1", 0, i, 1, &stored), KV_OK);
    CHECK(stored == 1 && i[0] == -5);
    CHECK(guards_intact(&g, sizeof *i));

    /* Bits: relays, a bit of a word, a contact. */
    CHECK_RESULT(s, kv_force(s, "MR1203", 1), KV_OK);
    CHECK(kv_last_written_elements(s) == 1);
    uint8_t *bits = guarded_array(&g);
    /* Reads MR1202 to MR1204, the forced relay between its two neighbours, so a force that hit the
       wrong relay or more than one would show. */
    CHECK_RESULT(s, kv_read_bits(s, "MR1202", 3, bits, 3, &stored), KV_OK);
    CHECK(stored == 3 && bits[0] == 0 && bits[1] == 1 && bits[2] == 0);
    CHECK(guards_intact(&g, 3));
    /* DM100 still holds the 0 written at the start, so only bit 3 becomes set. The word read
       further down then gives 8, which is 1 shifted left by 3. */
    CHECK_RESULT(s, kv_force(s, "DM100.3", 1), KV_OK);
    bits = guarded_array(&g);
    CHECK_RESULT(s, kv_read_bits(s, "DM100.2", 3, bits, 3, &stored), KV_OK);
    CHECK(stored == 3 && bits[0] == 0 && bits[1] == 1 && bits[2] == 0);
    CHECK(guards_intact(&g, 3));
    u = guarded_array(&g);
    CHECK_RESULT(s, kv_read_unsigned(s, "DM100", 1, u, 1, &stored), KV_OK);
    CHECK(u[0] == 8);
    CHECK_RESULT(s, kv_force(s, "T5", 1), KV_OK);
    bits = guarded_array(&g);
    /* A bit read of T5 gives its contact without a flag. The text read below can give either the
       contact or the value, so there the contact argument is set to 1. */
    CHECK_RESULT(s, kv_read_bits(s, "T5", 1, bits, 1, &stored), KV_OK);
    CHECK(stored == 1 && bits[0] == 1);
    CHECK(guards_intact(&g, 1));

    /* Text, as kvhost's read prints it. */
    const char *text = NULL;
    CHECK_RESULT(s, kv_read_text(s, "DM100", 3, KV_FORMAT_HEX, 0, &text), KV_OK);
    CHECK(text != NULL && strcmp(text, "DM100  0x0008\nDM101  0x0001\nDM102  0xFFFF\n") == 0);
    CHECK_RESULT(s, kv_read_text(s, "DM110", 2, KV_FORMAT_SIGNED, 0, &text), KV_OK);
    /* Values are padded on the left to a common width: -1 gets four spaces more to line up with
       the six characters of -32768. */
    CHECK(text != NULL && strcmp(text, "DM110  -32768\nDM111      -1\n") == 0);
    CHECK_RESULT(s, kv_read_text(s, "T5", 1, KV_FORMAT_UNSIGNED, 1, &text), KV_OK);
    CHECK(text != NULL && strcmp(text, "T5  1\n") == 0);
    /* With the hex format the 0x prefix may be given or left out; the two values read back as 31
       and 7. */
    const char *typed[] = {"0x1F", "7"};
    CHECK_RESULT(s, kv_write_text(s, "DM200", KV_FORMAT_HEX, typed, 2), KV_OK);
    u = guarded_array(&g);
    CHECK_RESULT(s, kv_read_unsigned(s, "DM200", 2, u, 2, &stored), KV_OK);
    CHECK(u[0] == 31 && u[1] == 7);

    /* The trace of the last call, as --trace shows it. */
    CHECK_CONTAINS(kv_last_trace(s), ">> RDS DM00200 2\\r\\n");
    kv_close(s);
}

/* What a read would give, told without a request. */
static void test_describe(void) {
    kv_session *s = NULL;
    kv_options options = fast_options();
    /* No module can be loaded from this path, so the session exists but is not open. Any describe
       that needed the driver would fail. */
    options.module_path = "/nonexistent/kv-c-api-test/libvexon_Keyence_KV1000.so";
    kv_open_simulator(&options, &s); /* fails: describe needs no open port */
    if (!CHECK(s != NULL)) {
        return;
    }
    /* How COUNT turns into values. 0 means one value. For float and int32 on word devices COUNT is
       in words, so 6 words of DM give 3 values; ZD1 is 32 bits wide already, so 2 stays 2. T5 is
       32 bits wide as a value but 1 bit as a contact, and the .U suffix reads relays as 16-bit
       words. */
    static const struct {
        const char *address;
        uint32_t count;
        kv_format format;
        int contact;
        uint32_t width;
        size_t values;
    } cases[] = {
        {"DM100", 0, KV_FORMAT_UNSIGNED, 0, 16, 1},  {"DM100", 10, KV_FORMAT_SIGNED, 0, 16, 10},
        {"DM100", 0, KV_FORMAT_FLOAT, 0, 32, 1},     {"DM100", 6, KV_FORMAT_INT32, 0, 32, 3},
        {"ZD1", 2, KV_FORMAT_FLOAT, 0, 32, 2},       {"T5", 1, KV_FORMAT_UNSIGNED, 0, 32, 1},
        {"T5", 3, KV_FORMAT_UNSIGNED, 1, 1, 3},      {"MR1200", 16, KV_FORMAT_UNSIGNED, 0, 1, 16},
        {"MR1200.U", 2, KV_FORMAT_HEX, 0, 16, 2},    {"DM100.3", 5, KV_FORMAT_UNSIGNED, 0, 1, 5},
    };
    for (size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        current_test = cases[index].address;
        /* Width and values start at 99, which no row expects, so an output the call leaves alone
           is caught. */
        uint32_t width = 99;
        size_t values = 99;
        CHECK_RESULT(s, kv_describe(s, cases[index].address, cases[index].count, cases[index].format,
                                    cases[index].contact, &width, &values),
                     KV_OK);
        CHECK(width == cases[index].width && values == cases[index].values);
    }
    /* The loop left the name at its last address; the checks below need one of their own. */
    current_test = "describe";
    uint32_t width = 99;
    size_t values = 99;
    /* Three words do not divide into two-word floats. */
    CHECK_RESULT(s, kv_describe(s, "DM100", 3, KV_FORMAT_FLOAT, 0, &width, &values), KV_USAGE);
    CHECK_CONTAINS(kv_last_error_message(s), "two-word values");
    /* Both held 99 before the call, so the failed call itself must have cleared them. */
    CHECK(width == 0 && values == 0);
    /* The contact flag is refused for a word device, and on the next line so is a device name that
       does not exist. */
    CHECK_RESULT(s, kv_describe(s, "DM100", 1, KV_FORMAT_UNSIGNED, 1, &width, &values), KV_USAGE);
    CHECK_RESULT(s, kv_describe(s, "XY1", 1, KV_FORMAT_UNSIGNED, 0, &width, &values), KV_USAGE);
    kv_close(s);
}

/* Usage errors: nothing goes out (no trace), nothing is stored. */
static void test_usage_errors(void) {
    kv_options options = fast_options();
    kv_session *s = open_simulator(&options);
    if (s == NULL) {
        return;
    }
    Guarded g;
    size_t stored = 99;
    /* Filled once for all cases: none of them may store anything, so the area must still be
       untouched after the last. The float and bit pointers below are views of the same bytes. */
    uint32_t *u = guarded_array(&g);
    float *f = (float *)u;
    uint8_t *bits = (uint8_t *)u;
    const uint32_t too_big = 65536;
    const uint32_t one = 1;
    const char *text = NULL;
    /* The row number picks the call in the switch below, so rows and case labels must be kept in
       the same order. The last row goes to the default label. */
    static const struct {
        const char *what;
        const char *message;
    } cases[] = {
        {"a device number missing", "the device number is missing"},
        {"more values than the array holds", "the array holds 2"},
        {"an odd COUNT of words for floats", "two-word values"},
        {"a value out of range", "out of range (0 to 65535)"},
        {"a read-only device", "read-only"},
        {"a word forced", "force one bit of it"},
        {"bits of a word device", "is not a bit"},
        {"a NULL array", "NULL"},
        {"a format that is none", "is not a kv_format"},
        {"a contact of a word", "contact applies to T, C and CTC"},
    };
    for (size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        current_test = cases[index].what;
        int result = KV_OK;
        switch (index) {
            case 0: result = kv_read_unsigned(s, "DM", 1, u, 4, &stored); break;
            /* Three values are asked for and the capacity is given as 2. The memory behind the
               pointer is larger; the library must go by the number it is told. */
            case 1: result = kv_read_unsigned(s, "DM100", 3, u, 2, &stored); break;
            /* There is room for four floats, so the odd number of words is the one thing wrong
               here. The other rows also aim to break a single rule, or the message could name a
               different one. */
            case 2: result = kv_read_float(s, "DM100", 3, f, 4, &stored); break;
            case 3: result = kv_write_unsigned(s, "DM100", &too_big, 1); break;
            case 4: result = kv_write_unsigned(s, "AT0", &one, 1); break;
            case 5: result = kv_force(s, "DM100", 1); break;
            case 6: result = kv_read_bits(s, "DM100", 1, bits, 4, &stored); break;
            case 7: result = kv_read_unsigned(s, "DM100", 1, NULL, 4, &stored); break;
            case 8: result = kv_read_text(s, "DM100", 1, 9, 0, &text); break;
            default: result = kv_read_text(s, "DM100", 1, KV_FORMAT_UNSIGNED, 1, &text); break;
        }
        CHECK_RESULT(s, result, KV_USAGE);
        CHECK(strcmp(kv_last_error_kind(s), "usage") == 0);
        CHECK_CONTAINS(kv_last_error_message(s), cases[index].message);
        /* Calls that take `stored` must set it to 0 on failure. The writes, the force and the text
           reads do not take it; for them this is the 0 left by the reads before. */
        CHECK(stored == 0);
        /* An empty trace shows that the arguments were refused before any request went out on the
           line. */
        CHECK(strcmp(kv_last_trace(s), "") == 0);
        CHECK(guards_intact(&g, 0));
    }
    current_test = "usage errors";
    CHECK_RESULT(s, kv_set_request_options(s, 0, 3, 0), KV_USAGE);
    CHECK_CONTAINS(kv_last_error_message(s), "timeout_ms: 0 is out of range (1 to 65535)");
    CHECK_RESULT(s, kv_set_request_options(s, 3000, 256, 0), KV_USAGE);
    /* Accepted after two refusals. The next check shows that a call that succeeds also clears the
       message of the one before. */
    CHECK_RESULT(s, kv_set_request_options(s, 500, 2, 0), KV_OK);
    CHECK(strcmp(kv_last_error_message(s), "") == 0);
    kv_close(s);
}

/* Options that cannot open anything, each refused before any library loads. */
static void test_open_refusals(void) {
    /* Each row spoils one option. `serial` chooses between opening a port and the simulator, since
       some options are valid for just one of them. As above, the row number selects the case in
       the switch. */
    static const struct {
        const char *what;
        int serial;
        const char *message;
    } cases[] = {
        {"struct_size not set", 0, "fill the options with kv_default_options"},
        {"a rate no port takes", 0, "baud: \"12345\" is not a rate a serial port takes"},
        {"a time-out of 0", 0, "timeout_ms: 0 is out of range"},
        {"framing for the simulator", 0, "framing: sets the line of a serial device (kv_open_port); the built-in simulator has no line to set"},
        {"a break for the simulator", 0, "break_ms: sets the break of a serial device (kv_open_port)"},
        {"a fixed rate the simulator lacks", 0, "fixed_rate: 4800 is not a rate"},
        {"a simulator setting for a port", 1, "fixed_rate: sets the built-in simulator"},
        {"an empty port name", 1, "the port name is empty"},
        {"a framing that is none", 1, "framing: \"9X3\" is not a framing"},
        {"a memory file that is not there", 0, "cannot read the memory file"},
        {"memory text with an error", 0, "memory_text: line 2"},
    };
    for (size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        current_test = cases[index].what;
        kv_options options;
        kv_default_options(&options);
        /* Used by the serial rows alone. The port does not exist, and since the expected result is
           a usage error and not a port failure, the options must be refused before the port is
           tried. */
        const char *path = "/dev/kv-c-api-test-no-such-port";
        switch (index) {
            case 0: options.struct_size = 0; break;
            case 1: options.baud = 12345; break;
            case 2: options.timeout_ms = 0; break;
            case 3: options.framing = "8N1"; break;
            case 4: options.break_ms = 30; break;
            case 5: options.fixed_rate = 4800; break;
            /* The simulator accepts 19200, as the time-out test shows, so this row fails because
               the setting is given for a real port. */
            case 6: options.fixed_rate = 19200; break;
            case 7: path = ""; break;
            case 8: options.framing = "9X3"; break;
            case 9: options.memory_path = "/nonexistent/kv-c-api-test/dm.txt"; break;
            default: options.memory_text = "DM00100 = 1\nDM00101 = 65536\n"; break;
        }
        kv_session *s = NULL;
        /* A failed open still hands back a session, which is the way to its error message. The
           caller has to close it like any other. */
        const int result = cases[index].serial ? kv_open_port(path, &options, &s) : kv_open_simulator(&options, &s);
        if (CHECK(s != NULL)) {
            CHECK_RESULT(s, result, KV_USAGE);
            CHECK_CONTAINS(kv_last_error_message(s), cases[index].message);
            /* A session that did not open says so, with why, to every call. */
            uint32_t value = 0;
            CHECK_RESULT(s, kv_read_unsigned(s, "DM100", 1, &value, 1, NULL), KV_USAGE);
            CHECK_CONTAINS(kv_last_error_message(s), "the session is not open");
            CHECK_CONTAINS(kv_last_error_message(s), cases[index].message);
        }
        kv_close(s);
    }
}

/* The error kinds the real module and the built-in simulator give. */
static void test_error_kinds(void) {
    kv_session *s = NULL;

    current_test = "port failure";
    CHECK_RESULT(s, kv_open_port("/dev/kv-c-api-test-no-such-port", NULL, &s), KV_PORT_FAILURE);
    CHECK(strcmp(kv_last_error_kind(s), "port-failure") == 0);
    CHECK_CONTAINS(kv_last_error_message(s), "cannot open /dev/kv-c-api-test-no-such-port");
    kv_close(s);

    current_test = "setup";
    kv_options options = fast_options();
    options.module_path = "/nonexistent/kv-c-api-test/libvexon_Keyence_KV1000.so";
    s = NULL;
    CHECK_RESULT(s, kv_open_simulator(&options, &s), KV_SETUP);
    CHECK_CONTAINS(kv_last_error_message(s), "cannot load the driver module");
    /* With no module loaded the path is an empty string, not the path that was tried. */
    CHECK(strcmp(kv_module_path(s), "") == 0);
    kv_close(s);

    current_test = "controller error";
    options = fast_options();
    /* A short time-out and one retry keep the test quick where a request fails. */
    options.timeout_ms = 200;
    options.retries = 1;
    s = open_simulator(&options);
    if (s != NULL) {
        Guarded g;
        uint32_t *u = guarded_array(&g);
        size_t stored = 99;
        /* The number is well formed, so the request goes out and the controller turns it down with
           E0. That makes it a controller error, unlike the malformed addresses that end as usage
           errors. */
        CHECK_RESULT(s, kv_read_unsigned(s, "DM70000", 1, u, 1, &stored), KV_CONTROLLER_ERROR);
        CHECK(strcmp(kv_last_error_kind(s), "controller-error") == 0);
        CHECK_CONTAINS(kv_last_error_message(s), "the controller has no DM70000: device number out of range (E0)");
        CHECK(kv_last_status(s) == 7);
        CHECK(stored == 0 && guards_intact(&g, 0));
        /* The doubled backslashes are meant: the trace spells the line end out as the visible
           characters \r\n. */
        CHECK_CONTAINS(kv_last_trace(s), "<< E0\\r\\n");
        kv_close(s);
    }

    current_test = "time-out";
    options = fast_options();
    /* The session talks at 9600 while the simulator is fixed at 19200, so no reply comes and the
       time-out must end the call. */
    options.baud = 9600;
    options.fixed_rate = 19200; /* the controller hears nothing at 9600 */
    options.timeout_ms = 60;
    options.retries = 1;
    s = open_simulator(&options);
    if (s != NULL) {
        Guarded g;
        uint32_t *u = guarded_array(&g);
        CHECK_RESULT(s, kv_read_unsigned(s, "DM100", 1, u, 1, NULL), KV_TIMED_OUT);
        CHECK_CONTAINS(kv_last_error_message(s), "timed out waiting for the controller");
        CHECK_CONTAINS(kv_last_error_message(s), "within the time-out 60 ms");
        CHECK(kv_last_status(s) == 3);
        CHECK(guards_intact(&g, 0));
        kv_close(s);
    }

    current_test = "stopped";
    options = fast_options();
    s = open_simulator(&options);
    if (s != NULL) {
        const uint32_t value = 5;
        CHECK_RESULT(s, kv_write_unsigned(s, "DM100", &value, 1), KV_OK);
        /* The stop stays in force: the read and the write after it both give KV_STOPPED, and
           nothing here takes it back. */
        kv_request_stop(s);
        Guarded g;
        uint32_t *u = guarded_array(&g);
        size_t stored = 99;
        CHECK_RESULT(s, kv_read_unsigned(s, "DM100", 1, u, 1, &stored), KV_STOPPED);
        CHECK(stored == 0 && guards_intact(&g, 0));
        CHECK_RESULT(s, kv_write_unsigned(s, "DM100", &value, 1), KV_STOPPED);
        /* The write before the stop counted one element. The stopped write must set the count back
           to 0 and not leave the old one. */
        CHECK(kv_last_written_elements(s) == 0);
        kv_close(s);
    }
}

/* The driver writes eight values per command: the second command of a
 * ten-word write runs past the end of DM and gets E0, the first stays written. */
static void test_partial_write(void) {
    kv_options options = fast_options();
    options.timeout_ms = 200;
    options.retries = 1;
    kv_session *s = open_simulator(&options);
    if (s == NULL) {
        return;
    }
    const uint32_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    /* The first command covers DM65527 to DM65534, the second DM65535 and DM65536. DM65536 does
       not exist, so the second fails as a whole and DM65535 is not written either. */
    CHECK_RESULT(s, kv_write_unsigned(s, "DM65527", values, 10), KV_CONTROLLER_ERROR);
    /* On a failed write this tells how far it got, which a program needs to know before it repeats
       or undoes the write. */
    CHECK(kv_last_written_elements(s) == 8);
    /* The E0 is said for the command that got it, not for the whole write. */
    CHECK_CONTAINS(kv_last_error_message(s), "the controller has no DM65535 to DM65536:");
    Guarded g;
    uint32_t *u = guarded_array(&g);
    size_t stored = 0;
    CHECK_RESULT(s, kv_read_unsigned(s, "DM65527", 8, u, 8, &stored), KV_OK);
    CHECK(stored == 8 && memcmp(u, values, 8 * sizeof *u) == 0);
    /* The count belongs to the last call, so a read sets it back to 0. */
    CHECK(kv_last_written_elements(s) == 0);
    kv_close(s);
}

/* Two sessions in one process, each with its own line and its own copy of
 * the module: the close of one leaves the other talking. */
static void test_sessions_apart(void) {
    kv_options first_options = fast_options();
    kv_options second_options = fast_options();
    /* Another rate than the first session's, so the two lines differ in their settings too. */
    second_options.baud = 38400;
    kv_session *first = open_simulator(&first_options);
    kv_session *second = open_simulator(&second_options);
    if (first != NULL && second != NULL) {
        const uint32_t one = 1111;
        const uint32_t two = 2222;
        CHECK_RESULT(first, kv_write_unsigned(first, "DM100", &one, 1), KV_OK);
        CHECK_RESULT(second, kv_write_unsigned(second, "DM100", &two, 1), KV_OK);
        uint32_t value = 0;
        /* Read after both writes to the same address: 1111 is still there only if the two
           simulators keep separate memories. */
        CHECK_RESULT(first, kv_read_unsigned(first, "DM100", 1, &value, 1, NULL), KV_OK);
        CHECK(value == 1111);
        kv_close(first);
        /* Keeps the shared close below from closing the session a second time; it then gets NULL. */
        first = NULL;
        CHECK_RESULT(second, kv_read_unsigned(second, "DM100", 1, &value, 1, NULL), KV_OK);
        CHECK(value == 2222);
        /* Each session's link made its own speed change. */
        CHECK_CONTAINS(kv_last_trace(second), ">> RD DM00100\\r\\n");
    }
    /* Reached on every path, also when one of the two sessions failed to open. */
    kv_close(first);
    kv_close(second);

    /* A session opened after others closed starts with a driver of its own. */
    kv_session *later = open_simulator(&first_options);
    if (later != NULL) {
        /* Starts at 7 so that the 0 expected below has to come from the read. A 0 also means that
           the 1111 or 2222 of the closed sessions did not carry over. */
        uint32_t value = 7;
        CHECK_RESULT(later, kv_read_unsigned(later, "DM100", 1, &value, 1, NULL), KV_OK);
        CHECK(value == 0);
        kv_close(later);
    }
}

static void test_memory_and_log(void) {
    char memory_path[512];
    char log_path[512];
    snprintf(memory_path, sizeof memory_path, "%s/c_api_memory.txt", scratch);
    snprintf(log_path, sizeof log_path, "%s/c_api_log.txt", scratch);
    /* Sets DM100 and DM101 in one line, and the set value of T5, which is read back below as PT5. */
    write_file(memory_path, "DM00100 = 1234 5678\nT0005.set = 100\n");
    /* Takes away the log of an earlier run, which could otherwise satisfy the checks. A missing
       file is no error here. */
    remove(log_path);
    kv_options options = fast_options();
    options.memory_path = memory_path;
    /* Overlaps the file on purpose: the file gives DM101 as 5678 and the text gives 42. Reading
       back 42 shows that the text is applied after the file, and the 1234 in DM100 that it
       replaces just what it names. */
    options.memory_text = "DM00101 = 42\n";
    options.log_path = log_path;
    kv_session *s = open_simulator(&options);
    if (s == NULL) {
        return;
    }
    uint32_t values[2] = {0, 0};
    CHECK_RESULT(s, kv_read_unsigned(s, "DM100", 2, values, 2, NULL), KV_OK);
    CHECK(values[0] == 1234 && values[1] == 42);
    CHECK_RESULT(s, kv_read_unsigned(s, "PT5", 1, values, 1, NULL), KV_OK);
    CHECK(values[0] == 100);
    /* The session is closed before the log is read, so it is done writing by then. */
    kv_close(s);
    FILE *log = fopen(log_path, "r");
    if (CHECK(log != NULL)) {
        char text[4096] = {0};
        /* One byte is held back for the terminator. Only the first 4095 bytes are searched, which
           is enough for a session this short. */
        const size_t length = fread(text, 1, sizeof text - 1, log);
        fclose(log);
        text[length] = '\0';
        CHECK_CONTAINS(text, "opened built-in simulator at 115200 baud");
        CHECK_CONTAINS(text, ">> RDS DM00100 2\\r\\n");
    }
}

static void test_tags(void) {
    char path[512];
    snprintf(path, sizeof path, "%s/c_api_tags.toml", scratch);
    /* Four tags of different kinds: a float, two signed words, a contact, and an address the
       controller does not have, so that one tag fails among others that work. */
    write_file(path,
               "[[tag]]\nname = \"speed\"\naddress = \"DM100\"\nformat = \"float\"\n\n"
               "[[tag]]\nname = \"recipe\"\naddress = \"DM102\"\ncount = 2\nformat = \"signed\"\n\n"
               "[[tag]]\nname = \"done\"\naddress = \"T5\"\ncontact = true\n\n"
               "[[tag]]\nname = \"missing\"\naddress = \"DM70000\"\n");
    kv_options options = fast_options();
    options.timeout_ms = 200;
    options.retries = 1;
    /* 1069547520 is 0x3FC00000, the bits of the float 1.5, stored as one double word. 65535 is the
       word that reads as -1 when signed. */
    options.memory_text = "DM00100.D = 1069547520\nDM00102 = 65535 7\nT0005.contact = 1\n";
    kv_session *s = open_simulator(&options);
    if (s == NULL) {
        return;
    }
    size_t count = 0;
    /* Every tag is read; the call's result is the failed request's. */
    CHECK_RESULT(s, kv_read_tags(s, path, &count), KV_CONTROLLER_ERROR);
    CHECK_CONTAINS(kv_last_error_message(s), "tag(s) missing: the controller has no DM70000");
    /* The failed tag is counted too, so indexes follow the order in the file and each tag has its
       own result to look at. */
    if (CHECK(count == 4)) {
        CHECK(strcmp(kv_tag_name(s, 0), "speed") == 0 && strcmp(kv_tag_address(s, 0), "DM100") == 0);
        CHECK(kv_tag_format(s, 0) == KV_FORMAT_FLOAT && kv_tag_width(s, 0) == 32);
        CHECK(kv_tag_result(s, 0) == KV_OK && kv_tag_value_count(s, 0) == 1);
        /* The raw value holds the bits as read, and the text is the same value in the tag's
           format. */
        CHECK(kv_tag_raw(s, 0, 0) == 0x3FC00000u && strcmp(kv_tag_text(s, 0, 0), "1.5") == 0);
        CHECK(kv_tag_format(s, 1) == KV_FORMAT_SIGNED && kv_tag_width(s, 1) == 16);
        CHECK(kv_tag_value_count(s, 1) == 2 && strcmp(kv_tag_text(s, 1, 0), "-1") == 0 &&
              kv_tag_raw(s, 1, 1) == 7);
        CHECK(kv_tag_width(s, 2) == 1 && kv_tag_raw(s, 2, 0) == 1);
        /* A failed tag has no values, so the value count must be looked at before its values are
           used. */
        CHECK(kv_tag_result(s, 3) == KV_CONTROLLER_ERROR && kv_tag_value_count(s, 3) == 0);
        /* Out of range: nothing, never another tag's. */
        CHECK(strcmp(kv_tag_name(s, 4), "") == 0 && kv_tag_result(s, 4) == KV_USAGE);
        /* Tag 0 has one value, so value index 1 is out of range as well and gives an empty text
           and 0. */
        CHECK(strcmp(kv_tag_text(s, 0, 1), "") == 0 && kv_tag_raw(s, 0, 1) == 0);
    }
    snprintf(path, sizeof path, "%s/c_api_bad_tags.toml", scratch);
    /* The address lacks its number. It is on the third line, and its opening quote is the eleventh
       character, hence the 3:11 expected below. */
    write_file(path, "[[tag]]\nname = \"a\"\naddress = \"DM\"\n");
    CHECK_RESULT(s, kv_read_tags(s, path, &count), KV_USAGE);
    /* The four tags of the earlier read are gone: a file that is refused leaves an empty list, not
       the old one. */
    CHECK(count == 0 && strcmp(kv_tag_name(s, 0), "") == 0);
    CHECK_CONTAINS(kv_last_error_message(s), "c_api_bad_tags.toml:3:11: tag[0].address: ");
    kv_close(s);
}

static void test_dump_and_restore(void) {
    kv_options options = fast_options();
    options.timeout_ms = 200;
    options.retries = 1;
    options.memory_text = "DM00100 = 11 22 0 33\n";
    kv_session *source = open_simulator(&options);
    kv_session *target = NULL;
    /* The target starts without the source's values, so what is read from it later must have come
       through the restore. */
    options.memory_text = NULL;
    /* The target is opened only if the source did. On either failure the source is closed, which
       is harmless when it is NULL. */
    if (source == NULL || (target = open_simulator(&options)) == NULL) {
        kv_close(source);
        return;
    }
    const char *text = NULL;
    CHECK_RESULT(source, kv_dump(source, "DM100", 4, 0, &text), KV_OK);
    CHECK_CONTAINS(text, "# dump DM100 4 from built-in simulator at ");
    /* The leading line break in the searched text makes sure the values stand at the start of a
       line and not inside the comment line. */
    CHECK_CONTAINS(text, "\nDM100 = 11 22 0 33\n");
    /* The restore works from the test's own copy, as a program would that kept the dump. A NULL
       text becomes an empty one, so the checks below fail instead of the program crashing. */
    char copy[1024];
    snprintf(copy, sizeof copy, "%s", text != NULL ? text : "");
    CHECK_RESULT(target, kv_restore_text(target, copy), KV_OK);
    /* The 0 at DM102 counts too: zeros are written like other values, not skipped. */
    CHECK(kv_last_written_elements(target) == 4);
    uint32_t values[4] = {0, 0, 0, 0};
    CHECK_RESULT(target, kv_read_unsigned(target, "DM100", 4, values, 4, NULL), KV_OK);
    CHECK(values[0] == 11 && values[1] == 22 && values[2] == 0 && values[3] == 33);

    /* A bad line anywhere writes nothing. */
    CHECK_RESULT(target, kv_restore_text(target, "DM00100 = 5\nDM00101 = x\n"), KV_USAGE);
    CHECK_CONTAINS(kv_last_error_message(target), "(nothing written)");
    CHECK(kv_last_written_elements(target) == 0);
    CHECK_RESULT(target, kv_read_unsigned(target, "DM100", 1, values, 1, NULL), KV_OK);
    CHECK(values[0] == 11);

    /* Contacts and refused dumps. */
    CHECK_RESULT(source, kv_force(source, "T3", 1), KV_OK);
    /* T3 was forced on, and T2 and T4 were not, so the three contacts must read 0 1 0. */
    CHECK_RESULT(source, kv_dump(source, "T2", 3, 1, &text), KV_OK);
    CHECK_CONTAINS(text, "\nT2.contact = 0 1 0\n");
    CHECK_RESULT(source, kv_dump(source, "DM100.1", 3, 0, &text), KV_USAGE);
    /* The text of the dump before must not remain after a refused one, where a program could save
       it by mistake. */
    CHECK(strcmp(text, "") == 0);
    kv_close(source);
    kv_close(target);
}

#ifndef _WIN32
/* The outcomes only a broken line gives, from the stand-in module. */
static void test_fake_driver_outcomes(void) {
    if (fake_module == NULL) {
        fprintf(stderr, "[fake driver outcomes] skipped: no stand-in module given\n");
        return;
    }
    /* Each scenario with the result and driver status it must lead to. The last row is a failure
       although its status is 0, so a program must go by the result and not by the status. */
    static const struct {
        const char *scenario;
        int result;
        uint32_t status;
        const char *message;
    } cases[] = {
        {"refuse", KV_REFUSED, 7, "request refused by the driver"},
        {"portfail", KV_PORT_FAILURE, 16, "port failure"},
        {"badframe", KV_BAD_REPLY, 2, "malformed reply from the controller"},
        {"overrun", KV_UNKNOWN_FAILURE, 0, "the driver stored beyond the 2 byte(s) of this request's buffer"},
    };
    kv_options options = fast_options();
    options.module_path = fake_module;
    for (size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        current_test = cases[index].scenario;
        /* Set before the session opens, so the scenario is in place when the module is loaded; the
           1 replaces the value of the previous round. */
        setenv("KVHOST_FAKE_SCENARIO", cases[index].scenario, 1);
        kv_session *s = open_simulator(&options);
        if (s == NULL) {
            continue;
        }
        CHECK(strcmp(kv_module_version(s), "FAKE-DRIVER") == 0);
        Guarded g;
        uint32_t *u = guarded_array(&g);
        size_t stored = 99;
        CHECK_RESULT(s, kv_read_unsigned(s, "DM100", 1, u, 1, &stored), cases[index].result);
        CHECK(strcmp(kv_last_error_kind(s), kv_result_name(cases[index].result)) == 0);
        CHECK_CONTAINS(kv_last_error_message(s), cases[index].message);
        CHECK(kv_last_status(s) == cases[index].status);
        CHECK(stored == 0 && guards_intact(&g, 0));
        kv_close(s);
    }

    /* A request that fails stops a restore; the lines before it stay
     * written, and the failed line is named. */
    current_test = "restore stopped by a failed request";
    /* The first request succeeds and the second gets E0, so the three lines of the restore cover
       one written, one failed and one not reached. */
    setenv("KVHOST_FAKE_SCENARIO", "e0-after-1", 1);
    kv_session *s = open_simulator(&options);
    if (s != NULL) {
        CHECK_RESULT(s, kv_restore_text(s, "DM00300 = 1 2 3\nMR00105 = 1\nDM00400 = 4\n"), KV_CONTROLLER_ERROR);
        CHECK(kv_last_failed_line(s) == 2);
        CHECK(kv_last_written_elements(s) == 3);
        CHECK_CONTAINS(kv_last_error_message(s), "line 2: force MR105: ");
        CHECK_CONTAINS(kv_last_error_message(s), "; 1 request(s) before it were written");
        kv_close(s);
    }
    /* Takes the scenario out of the environment again, so that sessions opened later are not
       affected by it. */
    unsetenv("KVHOST_FAKE_SCENARIO");
    current_test = "fake driver outcomes";
}
#endif

int main(int argc, char **argv) {
    if (argc > 1) {
        scratch = argv[1];
    }
    if (argc > 2) {
        fake_module = argv[2];
    }
    /* A new test has to be entered here to run. Each one opens and closes its own sessions, so
       none needs another to have run before it. */
    static const struct {
        const char *name;
        void (*run)(void);
    } tests[] = {
        {"versions and paths", test_versions_and_paths},
        {"result names", test_result_names},
        {"typed round trips", test_typed_round_trips},
        {"describe", test_describe},
        {"usage errors", test_usage_errors},
        {"open refusals", test_open_refusals},
        {"error kinds", test_error_kinds},
        {"partial write", test_partial_write},
        {"sessions apart", test_sessions_apart},
        {"memory and log", test_memory_and_log},
        {"tags", test_tags},
        {"dump and restore", test_dump_and_restore},
#ifndef _WIN32
        {"fake driver outcomes", test_fake_driver_outcomes},
#endif
    };
    int failed_tests = 0;
    const size_t count = sizeof tests / sizeof tests[0];
    for (size_t index = 0; index < count; ++index) {
        /* A test counts as failed once, however many of its checks fail, since only a change of
           the total is looked at. */
        const int before = failures;
        current_test = tests[index].name;
        tests[index].run();
        const int failed = failures != before;
        failed_tests += failed;
        printf("%s %s\n", failed ? "FAILED" : "ok    ", tests[index].name);
        /* Puts the line out at once, so it stays in order with the messages on stderr and is not
           lost if a later test crashes. */
        fflush(stdout);
    }
    printf("%d passed, %d failed\n", (int)count - failed_tests, failed_tests);
    /* The exit status tells the build whether anything failed; it is 1 for any number of failed
       tests. */
    return failed_tests == 0 ? 0 : 1;
}
