#pragma once

#include <optional>
#include <set>
#include <string>

namespace orvane {

// The language the helper asks the engine for: the first two characters of --language, lower-cased;
// nothing for an absent or empty argument.
std::optional<std::string> languageCode(const std::optional<std::string>& argument);

// Why the code taken from a --language argument will not give what the argument asks for, if it will
// not: the code is none of `modelLanguages` (the engine then transcribes English), or the argument
// names a language whose code is another one ("Swedish" gives "sw", which is Swahili).
std::optional<std::string> languageWarning(const std::string& argument, const std::set<std::string>& modelLanguages);

}  // namespace orvane
