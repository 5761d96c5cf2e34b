#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools::Accuracy {

// English text reduced to the words that a word error rate should compare, after the rules of the
// published Whisper English normaliser, kept to its common cases:
// - lower case; diacritics dropped; text in brackets ([MUSIC], (laughs), <unk>) and the fillers
//   "uh", "um", "hmm", "mm", "mhm", "mmm" removed;
// - the common contractions and titles spelled out ("won't" -> "will not", "it's been" -> "it has
//   been", "'s" -> "is", possessives too, "mr" -> "mister");
// - punctuation and symbols dropped, except a decimal point, "%" after a number and a currency sign
//   before one; commas inside numbers dropped ("1,000" -> "1000");
// - numbers as digits, however they were written (see SpokenNumbers.hpp).
// British spellings are not mapped to American ones.
std::vector<std::string> normalizedEnglishWords(std::string_view utf8Text);

// The same words joined by single spaces.
std::string normalizedEnglish(std::string_view utf8Text);

}  // namespace tools::Accuracy
