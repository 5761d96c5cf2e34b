#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"
#include "Sablon/TranscribeTask/TranscribeRun.hpp"

namespace Sablon {

// The prompt as the tokenizer's token strings: ["<|startoftranscript|>", "<|en|>"].
std::string promptDescription(const WhisperTokenizer& tokenizer, const std::vector<std::int64_t>& prompt);
// "[(0, 160000), (320000, 480000)]"
std::string describe(const std::vector<SeekClip>& clips);
// A sample offset as seconds, "%.2f".
std::string secondsText(std::int64_t samples);

// Debug lines of the transcribe task; nothing is formatted while debug logging is off.
void logWindow(const TranscribeWindow& window);
void logSegments(const std::vector<TranscriptionSegment>& segments);
void logWords(const std::vector<TranscriptionSegment>& segments);

}  // namespace Sablon
