#include "orvane/Arguments.hpp"

namespace orvane {

Arguments Arguments::parse(const std::vector<std::string>& arguments) {
    Arguments parsed;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& option = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (option == "--model-folder") {
            parsed.modelFolder = hasValue ? arguments[index + 1] : std::string();
        } else if (option == "--tokenizer-folder") {
            parsed.tokenizerFolder = hasValue ? std::optional(arguments[index + 1]) : std::nullopt;
        } else if (option == "--language") {
            parsed.language = hasValue ? std::optional(arguments[index + 1]) : std::nullopt;
        } else {
            continue;
        }
        if (!hasValue) break;
        ++index;  // the option's value, whatever it looks like
    }
    return parsed;
}

}  // namespace orvane
