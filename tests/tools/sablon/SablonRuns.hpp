/*
 * Runs sablon's commands inside the test process and returns their exit status and output as text.
 * runSablon takes a whole command line, while runCommand registers one command on a fresh
 * application; both write to string streams through a Console. modelFolder supplies models with
 * random weights that the tests of a process share.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/sablon/SablonProgram.hpp"

namespace SablonRuns {

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// A file's whole contents.
inline std::string readText(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string and no error.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// `sablon` with these arguments, in this process, its output captured.
inline Run runSablon(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    tools::sablon::Console console{out, err};
    const int status = tools::sablon::runSablon(arguments, console);
    return {status, out.str(), err.str()};
}

// One command defined as the program would define it, run in this process.
inline Run runCommand(const std::string& name, const tools::sablon::CommandDefinition& define,
                      const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    tools::sablon::Console console{out, err};
    auto application = tools::sablon::makeApplication("sablon", "test");
    int status = tools::sablon::success;
    define(*application->add_subcommand(name), console, status);
    // The application parses a full command line, so the command's name goes first: for the name
    // models and the argument --help it reads models --help.
    std::vector<std::string> all{name};
    all.insert(all.end(), arguments.begin(), arguments.end());
    status = tools::sablon::runApplication(*application, all, console, status);
    return {status, out.str(), err.str()};
}

// A seeded random test-width model folder with the fixture tokenizer of that name, made once.
inline const std::filesystem::path& modelFolder(const std::string& tokenizer = "whisper-en-tokenizer") {
    // Kept until the process ends, so the returned reference stays valid across tests; there is
    // one folder per tokenizer name.
    static std::map<std::string, std::unique_ptr<tools::ModelFolder::TemporaryModelFolder>> folders;
    auto& folder = folders[tokenizer];
    if (!folder) {
        // The fixed seed gives the same weights in each test process, so results can be compared
        // between runs.
        folder = std::make_unique<tools::ModelFolder::TemporaryModelFolder>(tools::ModelFolder::RandomModelFolderOptions{
            .geometry = *tools::ModelFolder::namedGeometry("test-64"),
            .seed = 7,
            .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / tokenizer,
            .alignmentHeads = std::nullopt});
    }
    return folder->path();
}

}  // namespace SablonRuns
