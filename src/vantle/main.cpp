// vantle entry point: parses the command line and dispatches to the subcommand table.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "system.h"

namespace {

int emit(const vantle::Outcome& outcome) {
    std::cout.write(outcome.out.data(), static_cast<std::streamsize>(outcome.out.size()));
    std::cout.flush();
    std::cerr << outcome.err << std::flush;
    if (!std::cout) {
        std::cerr << "vantle: cannot write to stdout\n";
        return static_cast<int>(vantle::ExitStatus::refused);
    }
    return static_cast<int>(outcome.status);
}

}  // namespace

int main(int argc, char** argv) {
    vantle::prepare_process();
    std::vector<std::string> arguments = vantle::utf8_arguments(argc, argv);
    std::vector<char*> utf8_argv;
    for (auto& argument : arguments) {
        utf8_argv.push_back(argument.data());
    }
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    if (auto message = vantle::unknown_command_message(words)) {
        std::cerr << *message;
        return static_cast<int>(vantle::ExitStatus::usage);
    }

    CLI::App app{"Keeps track of live agents and their saved contexts.", "vantle"};
    app.footer(vantle::exit_status_footer());
    app.require_subcommand(1);
    CLI::App* live = app.add_subcommand("live", "Live agents: heartbeats, contexts, picking");
    live->footer(vantle::exit_status_footer());
    live->require_subcommand(1);

    vantle::LiveOptions options;
    std::vector<std::pair<const vantle::Subcommand*, CLI::App*>> rows;
    for (const auto& row : vantle::live_subcommands()) {
        CLI::App* sub = live->add_subcommand(std::string(row.name), std::string(row.summary));
        sub->footer(vantle::exit_status_footer());
        row.setup(*sub, options);
        rows.emplace_back(&row, sub);
    }

    try {
        app.parse(static_cast<int>(utf8_argv.size()), utf8_argv.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const vantle::Subcommand* failed = nullptr;
        for (const auto& [row, sub] : rows) {
            if (sub->parsed()) {
                failed = row;
            }
        }
        std::cerr << "vantle: " << e.what() << "\n" << vantle::usage_line(failed) << "\n";
        return static_cast<int>(vantle::ExitStatus::usage);
    }

    for (const auto& [row, sub] : rows) {
        if (sub->parsed()) {
            return emit(row->run(options));
        }
    }
    std::cerr << vantle::usage_line(nullptr) << "\n";
    return static_cast<int>(vantle::ExitStatus::usage);
}
