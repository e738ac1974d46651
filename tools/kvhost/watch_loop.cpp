#include "tools/kvhost/watch_loop.h"

#include <cstdio>

#include "tools/kvhost/session_lease.h"
#include "tools/kvhost/stop_signal.h"
#include "tools/kvhost/terminal.h"

namespace kvhost {

namespace {

// "1", "0.5": the interval as typed, near enough.
std::string interval_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

PollView start_polls(const ReadArgs& args, CommandOutput& output) {
    PollView view;
    view.poll_start = std::chrono::steady_clock::now();
    view.watching = args.watch_seconds > 0;
    view.plain = !output.json() && !args.csv && !args.connection.quiet;
    view.port = port_name(args.connection);
    output.announce_port(view.port, args.connection.baud, view.plain && !view.watching);
    view.redraw = view.watching && view.plain && terminal::stdout_is_terminal();
    if (view.watching) {
        // In a shell the session outlives the watch: Ctrl-C ends the watch
        // after its poll. Alone, it stops the request under way too.
        install_stop_handler(in_shell() ? StopScope::WatchOnly : StopScope::RequestToo);
    }
    return view;
}

void print_poll_document(const CommandOutput& output, nlohmann::json document, bool watching) {
    output.decorate(document);
    std::printf("%s\n", watching ? document.dump().c_str() : document.dump(2).c_str());
}

void print_poll_heading(const PollView& view, const ReadArgs& args, const std::string& subject, uint32_t poll,
                        const std::string& time) {
    if (view.redraw) {
        std::fputs("\033[H\033[2J", stdout);
    }
    if (view.watching) {
        std::printf("kvhost read %s on %s at %lu baud: poll %lu at %s, every %g s (Ctrl-C stops)\n",
                    subject.c_str(), view.port.c_str(), static_cast<unsigned long>(args.connection.baud),
                    static_cast<unsigned long>(poll), time.c_str(), args.watch_seconds);
    }
}

std::string poll_context(const PollView& view, const std::string& context, uint32_t poll,
                         const std::string& time) {
    return view.watching ? context + ": poll " + std::to_string(poll) + " at " + time : context;
}

bool next_poll(PollView& view, const ReadArgs& args, uint32_t poll, CommandOutput& output) {
    if (args.watch_seconds <= 0 || stop_requested() || (args.polls != 0 && poll >= args.polls) ||
        output.output_failed()) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.watch_seconds));
    const Clock::time_point due = view.poll_start + interval;
    const Clock::time_point now = Clock::now();
    if (now > due) {
        if (!view.overrun_said) {
            view.overrun_said = true;
            char took[32];
            std::snprintf(took, sizeof took, "%.1f",
                          std::chrono::duration<double>(now - view.poll_start).count());
            output.warn("poll " + std::to_string(poll) + " took " + took + " s, longer than --watch " +
                        interval_text(args.watch_seconds) +
                        " s: a poll that runs over is followed by the next at once");
        }
        view.poll_start = now;
    } else {
        wait_or_stop(std::chrono::duration<double>(due - now).count());
        view.poll_start = due;
    }
    if (stop_requested()) {
        return false;
    }
    if (!view.redraw && view.plain) {
        std::printf("\n");
    }
    return true;
}

}  // namespace kvhost
