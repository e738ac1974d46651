#include "tools/kvhost/cli_app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/command.h"
#include "tools/kvhost/command_line.h"
#include "tools/kvhost/help_formatter.h"
#include "tools/kvhost/session_lease.h"
#include "tools/kvhost/version.h"

namespace kvhost {

namespace {

constexpr const char* description =
    "kvhost: read, write and force the devices of a KV-1000 series controller through the driver module "
    "(default port: the host library's built-in simulator). The options below may stand before the command "
    "or after it.";

std::string in_quotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

std::vector<std::string> command_names(const CLI::App& app) {
    std::vector<std::string> names;
    // The empty filter makes CLI11 return every registered subcommand; the overload without
    // arguments returns only those already parsed.
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

std::vector<std::string> option_names(const CLI::App& parser) {
    std::vector<std::string> names;
    for (const CLI::Option* option : parser.get_options()) {
        // CLI11 stores long names without their dashes. Options with only a short name, and
        // positionals, add nothing to the list.
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
    }
    return names;
}

// A flag takes no word after it, so both limits must be above zero before the scan may skip the
// next word as a value.
bool takes_value(const CLI::Option& option) {
    return option.get_expected_max() > 0 && option.get_type_size_max() > 0;
}

// What the scan before parsing learned. An empty error means that parsing may go on.
struct Scan {
    bool version = false;
    bool help = false;
    size_t command_index = 0;  // == args.size(): no command word
    std::string error;         // a usage error found before parsing
    std::string context;       // the command it belongs to, if known
};

// The message for an option that `parser` does not take. `app` is the top
// level, whose leading options name the commands that take them.
std::string unknown_option(const CLI::App& app, const CLI::App& parser, const std::string& name) {
    // The same object passed twice means that the option stood before the command, which changes
    // the advice given.
    const bool top = &app == &parser;
    const std::string takers = commands_taking(app, name);
    if (!takers.empty()) {
        return top ? name + " is an option of " + takers + ": put it after the command"
                   : name + ": does not apply to " + parser.get_name() + " (only to " + takers + ")";
    }
    std::string message = "unknown option " + in_quotes(name);
    if (const std::string near = nearest_name(name, option_names(parser)); !near.empty()) {
        message += ": did you mean " + near + "?";
    }
    return message + " (see kvhost " + (top ? std::string() : parser.get_name() + " ") + "--help)";
}

// The options of `parser` among args[first, last): an unknown one is a
// usage error, its value (the next word) skipped.
std::string check_options(const CLI::App& app, const CLI::App& parser, const std::vector<std::string>& args,
                          size_t first, size_t last, Scan* scan) {
    for (size_t index = first; index < last; ++index) {
        const std::string& word = args[index];
        if (word == "--") {
            break;
        }
        if (!is_option_word(word)) {
            continue;
        }
        const std::string name = option_name(word);
        const CLI::Option* option = parser.get_option_no_throw(name);
        if (option == nullptr) {
            return unknown_option(app, parser, name);
        }
        if (scan != nullptr) {
            scan->version = scan->version || name == "--version";
            scan->help = scan->help || name == "--help" || name == "-h";
        }
        if (takes_value(*option) && word.find('=') == std::string::npos) {
            // "--timeout --json": the value was left out; an option of the
            // command is no value of another.
            if (index + 1 == last || (is_option_word(args[index + 1]) &&
                                      parser.get_option_no_throw(option_name(args[index + 1])))) {
                return name + ": the value is missing";
            }
            ++index;
        }
    }
    return std::string();
}

Scan scan_arguments(const CLI::App& app, const std::vector<std::string>& args) {
    Scan scan;
    // The command word: the first word that is neither an option nor the
    // value of a leading option.
    size_t index = 0;
    const std::vector<std::string> commands = command_names(app);
    while (index < args.size() && is_option_word(args[index])) {
        const CLI::Option* option = app.get_option_no_throw(option_name(args[index]));
        const bool value_follows =
            option != nullptr && takes_value(*option) && args[index].find('=') == std::string::npos;
        // "kvhost --port", "kvhost --port read DM100", "kvhost --port
        // --json": the value is missing; a command or an option of kvhost's
        // is no port name.
        const bool at_end = index + 1 == args.size();
        const bool next_is_a_command =
            !at_end && std::find(commands.begin(), commands.end(), args[index + 1]) != commands.end();
        const bool next_is_an_option = !at_end && is_option_word(args[index + 1]) &&
                                       app.get_option_no_throw(option_name(args[index + 1])) != nullptr;
        if (value_follows && (at_end || next_is_a_command || next_is_an_option)) {
            scan.error =
                option_name(args[index]) + ": the value is missing" +
                (next_is_a_command ? " (before the command " + args[index + 1] + ")" : std::string());
            scan.command_index = args.size();
            return scan;
        }
        index += value_follows ? 2 : 1;
    }
    scan.command_index = std::min(index, args.size());
    scan.error = check_options(app, app, args, 0, scan.command_index, &scan);
    if (!scan.error.empty() || scan.command_index == args.size() || args[scan.command_index] == "--") {
        scan.command_index = args.size();
        return scan;
    }
    const std::string& word = args[scan.command_index];
    const CLI::App* command = nullptr;
    for (const CLI::App* candidate : app.get_subcommands({})) {
        if (candidate->get_name() == word) {
            command = candidate;
        }
    }
    if (command == nullptr) {
        scan.error = "unknown command " + in_quotes(word);
        if (const std::string near = nearest_name(word, command_names(app)); !near.empty()) {
            scan.error += ": did you mean " + in_quotes(near) + "?";
        } else {
            scan.error += " (commands: " + joined(command_names(app)) + ")";
        }
        return scan;
    }
    scan.context = word;
    scan.error = check_options(app, *command, args, scan.command_index + 1, args.size(), nullptr);
    return scan;
}

// "kvhost write ADDRESS VALUE... [OPTIONS]": how the command is written.
std::string synopsis(const CLI::App& command) {
    std::string text = "kvhost " + command.get_name();
    for (const CLI::Option* option : command.get_options()) {
        if (!option->get_positional()) {
            continue;
        }
        std::string name = option->get_name();
        if (option->get_expected_max() > 1) {
            name += "...";
        }
        text += " " + (option->get_required() ? name : "[" + name + "]");
    }
    return text + " [OPTIONS]";
}

// What is before ": " in a parser message ("--port: 1 required TEXT missing").
std::string before_colon(const std::string& text) {
    return text.substr(0, text.find(": "));
}

// The parser's finding in kvhost's words, with where to read more: the
// parser's own texts ("Could not convert", "The following argument was not
// expected") never reach the user.
std::string parse_message(const CLI::ParseError& error, const CLI::App* command) {
    const std::string what = error.what();
    const std::string see =
        " (see kvhost " + (command == nullptr ? "" : command->get_name() + " ") + "--help)";
    const std::string usage = command != nullptr ? ": " + synopsis(*command) : std::string();
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        const size_t end = what.find(" is required");
        if (end != std::string::npos) {
            return what.substr(0, end) + " is missing" + usage;
        }
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const size_t colon = what.find(": ");
        const std::string extras = colon == std::string::npos ? what : what.substr(colon + 2);
        std::string words;
        for (const std::string& word : CLI::detail::split(extras, ' ')) {
            words += (words.empty() ? "" : " ") + in_quotes(word);
        }
        return "unexpected " + words + usage;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return before_colon(what) + ": the value is missing" + see;
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        const size_t at = what.find(" excludes ");
        if (at != std::string::npos) {
            return what.substr(0, at) + " and " + what.substr(at + 10) + " exclude each other" + see;
        }
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        // Only the flags are converted by the parser: every option with a
        // value is read as text and checked in kvhost's own words.
        if (what.find("Should be true/false") != std::string::npos ||
            what.find("for a flag") != std::string::npos) {
            return before_colon(what) + " is a flag: it takes no value" + see;
        }
        // "Could not convert: --trace = maybe"
        const std::string lead = "Could not convert: ";
        const size_t equals = what.find(" = ");
        if (what.compare(0, lead.size(), lead) == 0 && equals != std::string::npos) {
            return what.substr(lead.size(), equals - lead.size()) + " is a flag: it takes no value" + see;
        }
        return "a value kvhost does not take: " + what.substr(what.find(": ") + 2) + see;
    }
    return what + see;
}

int show_text(const std::string& command, bool json, const std::string& text) {
    CommandOutput output(command, json);
    if (json) {
        return output.finish(output.emit({{"command", command}, {"ok", true}, {"text", text}}, ExitSuccess));
    }
    std::fputs(text.c_str(), stdout);
    return output.finish(ExitSuccess);
}

int show_version(bool json) {
    CommandOutput output("version", json);
    if (json) {
        return output.finish(output.emit(
            {{"command", "version"}, {"ok", true}, {"kvhost_version", kvhost_version}}, ExitSuccess));
    }
    std::printf("kvhost %s\n", kvhost_version);
    return output.finish(ExitSuccess);
}

}  // namespace

int run_command_line(int argc, char** argv) {
    std::vector<std::string> args;
    for (int index = 1; index < argc; ++index) {
        const std::string word = parser_word(argv[index]);
        // "--timeout=" is the option with an empty value, as "--timeout ''"
        // is: the parser would take the next word for the value.
        if (word.size() > 3 && word.compare(0, 2, "--") == 0 && word.back() == '=' &&
            word.find('=') == word.size() - 1) {
            args.push_back(word.substr(0, word.size() - 1));
            args.emplace_back();
            continue;
        }
        args.push_back(word);
    }
    bool json = wants_json(args);
    CommandOutput::set_one_line_documents(json && wants_watch(args));

    CLI::App app{description, "kvhost"};
    // Set first: every command's parser takes its formatter from here.
    app.formatter(make_help_formatter());
    app.set_help_flag("-h,--help", "Show this help and exit");
    app.footer(exit_code_footer());
    app.require_subcommand(1);
    app.add_flag("--version", "Show kvhost's version");

    CommandList commands = make_commands();
    // In a shell: only the commands it runs, and in their help only the
    // options a command there may set (the link is the shell's).
    const bool shell = in_shell();
    if (shell) {
        commands.erase(
            std::remove_if(commands.begin(), commands.end(),
                           [](const std::unique_ptr<Command>& command) { return !command->runs_in_shell(); }),
            commands.end());
    }
    std::vector<CLI::App*> parsers;
    bool json_flag = false;
    for (const auto& command : commands) {
        CLI::App* parser = app.add_subcommand(std::string(command->name()), std::string(command->summary()));
        parser->add_flag("--json", json_flag, std::string(command->json_help()));
        command->add_arguments(*parser);
        if (shell) {
            hide_shell_link_options(*parser);
        }
        parser->footer((shell ? std::string(shell_link_note) + "\n\n" : std::string()) + exit_code_footer());
        parsers.push_back(parser);
    }
    std::string help_topic;
    CLI::App* help = app.add_subcommand("help", "Show this help, or a command's (kvhost help read)");
    help->add_option("COMMAND", help_topic, "The command whose help to show");
    help->add_flag("--json", json_flag, "Print the help text inside a JSON document");
    add_leading_options(app);

    // Taken before parsing: once a command is parsed, the top level's help
    // is that command's.
    const std::string top_help = app.help();
    const Scan scan = scan_arguments(app, args);
    if (!scan.error.empty()) {
        CommandOutput output(scan.context, json);
        return output.finish(output.fail(ExitUsage, scan.error));
    }
    if (scan.version) {
        return show_version(json);
    }
    if (scan.command_index == args.size()) {
        if (scan.help) {
            return show_text("help", json, top_help);
        }
        CommandOutput output("", json);
        return output.finish(output.fail(
            ExitUsage, "no command given: one of " + joined(command_names(app)) + " (see kvhost --help)"));
    }
    const std::string word = args[scan.command_index];

    try {
        // The words as the scan saw them, last first, as CLI11 takes them.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        if (help->parsed()) {
            if (help_topic.empty()) {
                return show_text("help", json, top_help);
            }
            if (help_topic == "help") {
                return show_text("help", json, help->help("kvhost"));
            }
            for (CLI::App* parser : parsers) {
                if (parser->get_name() == help_topic) {
                    return show_text("help", json, parser->help("kvhost"));
                }
            }
            std::string message = "no command " + in_quotes(help_topic);
            if (const std::string near = nearest_name(help_topic, command_names(app)); !near.empty()) {
                message += ": did you mean " + in_quotes(near) + "?";
            }
            CommandOutput output("help", json);
            return output.finish(output.fail(ExitUsage, message));
        }
        for (size_t index = 0; index < parsers.size(); ++index) {
            if (parsers[index]->parsed()) {
                apply_leading_options(app, *parsers[index]);
                CommandOutput output(parsers[index]->get_name(), json || json_flag);
                return output.finish(commands[index]->run(output));
            }
        }
    } catch (const CLI::CallForHelp& request) {
        return app.exit(request) == 0 ? ExitSuccess : ExitUsage;
    } catch (const CLI::CallForAllHelp& request) {
        return app.exit(request) == 0 ? ExitSuccess : ExitUsage;
    } catch (const CLI::ParseError& error) {
        const CLI::App* command = nullptr;
        for (const CLI::App* parser : parsers) {
            if (parser->get_name() == word) {
                command = parser;
            }
        }
        CommandOutput output(word, json);
        return output.finish(output.fail(ExitUsage, parse_message(error, command)));
    }
    CommandOutput output(word, json);
    return output.finish(output.fail(ExitUsage, "no command given (see kvhost --help)"));
}

}  // namespace kvhost
