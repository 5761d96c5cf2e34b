#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct Arguments {
    std::string modelFolder;
    std::optional<std::string> tokenizerFolder;
    std::optional<std::string> language;

    // The full argument list, program name first. Unknown arguments are skipped.
    static Arguments parse(const std::vector<std::string>& arguments);
};

}  // namespace orvane
