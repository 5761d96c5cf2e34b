#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// Exit statuses shared by the programs.
enum ExitStatus : int { success = 0, failedRun = 1, usageError = 2 };

// A command's options are defined on `command`; its callback runs the command and stores its status.
using CommandDefinition = std::function<void(CLI::App& command, Console& console, int& status)>;

// A CLI11 application with the shared conventions: lowercase "usage:", --help and --version
// ("<program> <version>").
std::unique_ptr<CLI::App> makeApplication(const std::string& program, const std::string& description);

// Parses and runs: 0 for help and version, 2 for a usage error (with the error and a hint on `err`),
// else the command's status; a command that throws fails the run with "<program>: <message>".
int runApplication(CLI::App& application, const std::vector<std::string>& arguments, Console& console,
                   const int& status);

// One command as a program of its own (the older tools' entry points).
int runSingleCommand(const std::string& program, const std::string& description,
                     const CommandDefinition& define, int argc, char** argv);

// Standard output and error, each marked as a terminal or not.
Console standardConsole();

// Opens /dev/null on any of descriptors 0 to 2 that is closed, before anything else takes the number: a
// pipe made later would otherwise become the program's standard input or output. Call it first.
void openStandardDescriptors();

// The program's arguments without its name, for runApplication.
std::vector<std::string> argumentsOf(int argc, char** argv);

}  // namespace tools::sablon
