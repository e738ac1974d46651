/*
 * Sessions on several threads at once, each its own simulator and its own
 * copy of the driver module, and a stop from another thread that ends a read
 * under way. Run under ThreadSanitizer by the tsan preset. Includes only the
 * library's header, the C library's and the system's threads.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "vexon/kv_client.h"

#ifdef _WIN32
#include <windows.h>
typedef HANDLE thread_t;
typedef DWORD thread_result;
#define THREAD_CALL WINAPI
static int start_thread(thread_t *thread, thread_result(THREAD_CALL *run)(void *), void *argument) {
    *thread = CreateThread(NULL, 0, run, argument, 0, NULL);
    return *thread != NULL;
}
static void join_thread(thread_t thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
static void pause_ms(unsigned milliseconds) {
    Sleep(milliseconds);
}
static double now_seconds(void) {
    return (double)GetTickCount() / 1000.0;
}
#else
#include <pthread.h>
typedef pthread_t thread_t;
typedef void *thread_result;
#define THREAD_CALL
static int start_thread(thread_t *thread, thread_result(THREAD_CALL *run)(void *), void *argument) {
    return pthread_create(thread, NULL, run, argument) == 0;
}
static void join_thread(thread_t thread) {
    pthread_join(thread, NULL);
}
static void pause_ms(unsigned milliseconds) {
    struct timespec wait = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}
static double now_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}
#endif

#define WORKERS 4
#define ROUNDS 15

typedef struct Worker {
    int number;
    uint32_t baud;
    int failures;
    char failure[256];
} Worker;

static const uint32_t worker_rates[WORKERS] = {115200, 57600, 38400, 115200};

/* Each worker writes its own pattern and reads it back, round after round:
 * a value from another session, or a trace record of another line, would
 * show as a wrong value. */
static thread_result THREAD_CALL run_worker(void *argument) {
    Worker *worker = (Worker *)argument;
    kv_options options;
    kv_default_options(&options);
    options.baud = worker->baud;
    kv_session *s = NULL;
    if (kv_open_simulator(&options, &s) != KV_OK) {
        snprintf(worker->failure, sizeof worker->failure, "open: %s", kv_last_error_message(s));
        ++worker->failures;
        kv_close(s);
        return 0;
    }
    for (uint32_t round = 0; round < ROUNDS && worker->failures == 0; ++round) {
        uint32_t written[8];
        uint32_t read_back[8 + 4];
        for (uint32_t index = 0; index < 8; ++index) {
            written[index] = (uint32_t)worker->number * 1000 + round * 10 + index;
        }
        memset(read_back, 0xA5, sizeof read_back);
        size_t stored = 0;
        if (kv_write_unsigned(s, "DM100", written, 8) != KV_OK ||
            kv_read_unsigned(s, "DM100", 8, read_back, 8, &stored) != KV_OK) {
            snprintf(worker->failure, sizeof worker->failure, "round %u: %s", (unsigned)round,
                     kv_last_error_message(s));
            ++worker->failures;
        } else if (stored != 8 || memcmp(read_back, written, sizeof written) != 0) {
            snprintf(worker->failure, sizeof worker->failure, "round %u: read %u %u ... for %u %u ...",
                     (unsigned)round, (unsigned)read_back[0], (unsigned)read_back[1], (unsigned)written[0],
                     (unsigned)written[1]);
            ++worker->failures;
        } else {
            const unsigned char *after = (const unsigned char *)(read_back + 8);
            for (size_t byte = 0; byte < 4 * sizeof read_back[0]; ++byte) {
                if (after[byte] != 0xA5) {
                    snprintf(worker->failure, sizeof worker->failure, "round %u: a guard byte changed",
                             (unsigned)round);
                    ++worker->failures;
                    break;
                }
            }
        }
    }
    kv_close(s);
    return 0;
}

typedef struct BlockedRead {
    kv_session *session;
    int result;
    size_t stored;
    uint32_t value;
} BlockedRead;

static thread_result THREAD_CALL run_blocked_read(void *argument) {
    BlockedRead *read = (BlockedRead *)argument;
    read->result = kv_read_unsigned(read->session, "DM100", 1, &read->value, 1, &read->stored);
    return 0;
}

int main(void) {
    int sessions_failed = 0;

    Worker workers[WORKERS];
    thread_t threads[WORKERS];
    for (int index = 0; index < WORKERS; ++index) {
        memset(&workers[index], 0, sizeof workers[index]);
        workers[index].number = index + 1;
        workers[index].baud = worker_rates[index];
        if (!start_thread(&threads[index], run_worker, &workers[index])) {
            printf("FAILED cannot start worker %d\n", index + 1);
            return 1;
        }
    }
    for (int index = 0; index < WORKERS; ++index) {
        join_thread(threads[index]);
        if (workers[index].failures != 0) {
            printf("FAILED worker %d at %u baud: %s\n", index + 1, (unsigned)workers[index].baud,
                   workers[index].failure);
            sessions_failed = 1;
        }
    }
    printf("%s sessions on %d threads, %d rounds each\n", sessions_failed ? "FAILED" : "ok    ", WORKERS,
           ROUNDS);

    /* The controller listens at 19200 only, so a read at 9600 gets no reply
     * and would take its three attempts of 3 s; the stop ends it at once. */
    kv_options options;
    kv_default_options(&options);
    options.fixed_rate = 19200;
    kv_session *s = NULL;
    int stop_failed = 0;
    if (kv_open_simulator(&options, &s) != KV_OK) {
        printf("FAILED open: %s\n", kv_last_error_message(s));
        stop_failed = 1;
    } else {
        BlockedRead read = {s, -1, 99, 0xA5A5A5A5u};
        thread_t reader;
        const double started = now_seconds();
        if (!start_thread(&reader, run_blocked_read, &read)) {
            printf("FAILED cannot start the reader\n");
            return 1;
        }
        pause_ms(300);
        kv_request_stop(s);
        join_thread(reader);
        const double took = now_seconds() - started;
        if (read.result != KV_STOPPED || read.stored != 0 || read.value != 0xA5A5A5A5u) {
            printf("FAILED the stopped read gave %s (%s), %u value(s)\n", kv_result_name(read.result),
                   kv_last_error_message(s), (unsigned)read.stored);
            stop_failed = 1;
        }
        /* Without the stop it would take 9 s; with it, the 300 ms before
         * the stop and the rest of one poll of the line. */
        if (took > 4.0) {
            printf("FAILED the stopped read took %.1f s\n", took);
            stop_failed = 1;
        }
        if (!stop_failed && kv_read_unsigned(s, "DM100", 1, &read.value, 1, NULL) != KV_STOPPED) {
            printf("FAILED a read after the stop was not stopped\n");
            stop_failed = 1;
        }
    }
    kv_close(s);
    printf("%s a stop from another thread ends a read under way\n", stop_failed ? "FAILED" : "ok    ");
    const int failed = sessions_failed + stop_failed;
    printf("%d passed, %d failed\n", 2 - failed, failed);
    return failed == 0 ? 0 : 1;
}
