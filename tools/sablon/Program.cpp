/*
 * Gives command-line programs a common frame: help layout, parsing, exit statuses and the console
 * they print to. runSingleCommand shows the order needed. The standard descriptors are filled
 * first, then the command is defined with references to the console and a status, and
 * runApplication parses, which runs the command. Both referenced objects must therefore live until
 * it returns.
 */
#include "tools/sablon/Program.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>

#include "ProjectVersion.hpp"

namespace tools::sablon {

namespace {

// Help that begins with its "usage:" line, the description below it.
class UsageFirstFormatter : public CLI::Formatter {
public:
    UsageFirstFormatter() { label("Usage", "usage"); }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        // Sub is the mode for a subcommand shown inside its parent's full help, where a usage line
        // of its own would not belong.
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) +
               make_subcommands(app, mode) + "\n" + make_footer(app);
    }
};

}  // namespace

std::unique_ptr<CLI::App> makeApplication(const std::string& program, const std::string& description) {
    auto application = std::make_unique<CLI::App>(description, program);
    application->formatter(std::make_shared<UsageFirstFormatter>());
    application->set_version_flag("--version", program + " " + Project::version);
    return application;
}

int runApplication(CLI::App& application, const std::vector<std::string>& arguments, Console& console,
                   const int& status) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        // Callbacks run inside parse(), so a command's exceptions reach these handlers too. Their
        // order matters: the help and version calls derive from ParseError, and that from
        // std::exception. A CLI::ValidationError thrown by a command thus counts as a usage error.
        application.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        console.out << application.help();
        return success;
    } catch (const CLI::CallForAllHelp&) {
        console.out << application.help("", CLI::AppFormatMode::All);
        return success;
    } catch (const CLI::CallForVersion&) {
        console.out << application.version() << "\n";
        return success;
    } catch (const CLI::ParseError& error) {
        console.err << application.get_name() << ": " << error.what() << "\n"
                    << "Run with --help for more information.\n";
        return usageError;
    } catch (const std::exception& error) {
        console.err << application.get_name() << ": " << error.what() << "\n";
        return failedRun;
    }
    // Read through the reference only after parsing, when the callback has stored its result.
    return status;
}

Console standardConsole() {
    return {std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1,
            [] {
                winsize size{};
                // Asked anew at each call, so a resized window is followed. Standard error that is
                // no terminal, or one that reports zero columns, counts as 80 wide.
                const bool known = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
                return known ? std::size_t{size.ws_col} : std::size_t{80};
            },
            isatty(STDIN_FILENO) == 1};
}

void openStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Going upward makes open() fill the very number tested: when 1 is found closed, 0 is
        // already taken, so the lowest free number is 1.
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // Read-only: reading standard input gives its end at once, and writing a closed standard output
        // fails as it should instead of vanishing into /dev/null. open() takes the lowest free number.
        [[maybe_unused]] const int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    }
}

std::vector<std::string> argumentsOf(int argc, char** argv) {
    // With argc 0 there is no program name to skip, and the range is empty instead of starting
    // past its end.
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

int runSingleCommand(const std::string& program, const std::string& description, const CommandDefinition& define,
                     int argc, char** argv) {
    openStandardDescriptors();
    auto console = standardConsole();
    auto application = makeApplication(program, description);
    int status = success;
    define(*application, console, status);
    return runApplication(*application, argumentsOf(argc, argv), console, status);
}

}  // namespace tools::sablon
