#include "tools/kvhost/watch_loop.h"

#include <cstdio>

#include "tools/kvhost/session_lease.h"
#include "tools/kvhost/stop_signal.h"
#include "tools/kvhost/terminal.h"

namespace kvhost {

PollView start_polls(const ReadArgs& args, CommandOutput& output) {
    PollView view;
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

bool next_poll(double watch_seconds, uint32_t polls, uint32_t poll, bool blank_line,
               const CommandOutput& output) {
    if (watch_seconds <= 0 || stop_requested() || (polls != 0 && poll >= polls) || output.output_failed()) {
        return false;
    }
    wait_or_stop(watch_seconds);
    if (stop_requested()) {
        return false;
    }
    if (blank_line) {
        std::printf("\n");
    }
    return true;
}

}  // namespace kvhost
