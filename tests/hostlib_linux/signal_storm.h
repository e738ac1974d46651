// Signals aimed at one thread while it is inside a library call, to show
// that an interrupted wait neither ends a call early nor fails it.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

// ThreadSanitizer holds an asynchronous signal back until the thread reaches
// one of its own safe points, so a blocked call is not interrupted when the
// signal is sent and the storm's count and timing cannot hold. These tests
// skip themselves there (saying why) rather than prove less.
#if defined(__SANITIZE_THREAD__)
#define KV_SIGNALS_DEFERRED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_SIGNALS_DEFERRED 1
#endif
#endif
#ifdef KV_SIGNALS_DEFERRED
#define KV_SKIP_WHERE_SIGNALS_ARE_DEFERRED()                                                          \
    GTEST_SKIP() << "ThreadSanitizer defers asynchronous signals to its own safe points, so a storm " \
                    "of signals cannot interrupt the call under test"
#else
#define KV_SKIP_WHERE_SIGNALS_ARE_DEFERRED() \
    do {                                     \
    } while (0)
#endif

namespace kv::test {

class SignalStorm {
  public:
    // Sends SIGUSR1 to the calling thread every interval until destroyed.
    // The handler is installed without SA_RESTART, so every blocking call
    // the signal meets returns EINTR.
    explicit SignalStorm(std::chrono::microseconds interval) : target_(pthread_self()) {
        struct sigaction action {};
        action.sa_handler = &SignalStorm::on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
        delivered().store(0);
        sender_ = std::thread([this, interval] {
            while (!stop_.load()) {
                pthread_kill(target_, SIGUSR1);
                std::this_thread::sleep_for(interval);
            }
        });
    }
    ~SignalStorm() {
        stop_.store(true);
        sender_.join();
        sigaction(SIGUSR1, &previous_, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    static int count() { return delivered().load(); }

  private:
    static std::atomic<int>& delivered() {
        static std::atomic<int> value{0};
        return value;
    }
    static void on_signal(int) { delivered().fetch_add(1); }

    pthread_t target_;
    struct sigaction previous_ {};
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

}  // namespace kv::test
