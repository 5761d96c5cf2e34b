#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Removes what is not speech from recognised text: bracketed and parenthesised remarks, the model's
// special tokens, runs of white space, and white space at both ends.
std::string cleanTranscript(std::string_view text);

}  // namespace orvane
