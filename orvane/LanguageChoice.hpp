#pragma once

#include <optional>
#include <set>
#include <string>

namespace orvane {

// The language the helper asks the engine for: the first two characters of --language, lower-cased;
// nothing (the engine detects it) for an absent or empty argument, for "auto" and for a refused one.
std::optional<std::string> languageCode(const std::optional<std::string>& argument);

// Why a --language argument is no language at all, if it is not: it holds control characters, or it
// is longer than any language name. Said in one line that shows the argument only escaped, if at all.
std::optional<std::string> languageRefusal(const std::string& argument);

// Why the code taken from a --language argument will not give what the argument asks for, if it will
// not: the code is none of `modelLanguages` (the engine then transcribes English), or the argument
// names a language whose code is another one ("Swedish" gives "sw", which is Swahili).
std::optional<std::string> languageWarning(const std::string& argument, const std::set<std::string>& modelLanguages);

}  // namespace orvane
