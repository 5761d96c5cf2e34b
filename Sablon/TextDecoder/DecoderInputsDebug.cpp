/*
 * Logs a table of the decoder's inputs, one line per position, to show what the next prediction
 * will see. It only reads the inputs, and returns before any formatting when debug logging is off.
 */
#include "Sablon/TextDecoder/DecoderInputsDebug.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/Constants.hpp"

namespace Sablon {

namespace {

using FendralCore::Logging;

// Weights with fewer rows than the table has positions show as 0 instead of being read past their
// end.
double elementOrZero(const Platform::ML::MultiArray& array, std::int64_t offset) {
    return offset < array.count() ? array.valueAt(offset) : 0.0;
}

template <typename... Values>
std::string formatted(const char* format, Values... values) {
    // snprintf cuts a longer line to 159 characters and always terminates it.
    char line[160];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

}  // namespace

void debugCaches(const DecodingInputs& decoderInputs, std::int64_t prefillSize) {
    if (!Logging::isEnabled(Logging::LogLevel::debug)) return;
    Logging::debug("--------------- DECODER INPUTS DEBUG ---------------");
    Logging::debug(formatted("Cache Length: %2.0f Input Token: %4.0f", decoderInputs.cacheLength.valueAt(0),
                             decoderInputs.inputIds.valueAt(0)));
    Logging::debug("Key Cache | Val Cache | Align Cache | Update Mask | Decoder Mask | Position");
    const std::int64_t windowSize = decoderInputs.alignmentWeights.shape()[1];
    // The smallest of the three bounds keeps the reads of caches and masks inside their arrays; a
    // prefill of 3 gives positions 0 to 6.
    const std::int64_t positions = std::min<std::int64_t>(
        {prefillSize + 4, Constants::maxTokenContext, decoderInputs.maxSequenceLength()});
    for (std::int64_t i = 0; i < positions; ++i) {
        // A flat index i is position i of the first channel in the caches, while the weights need
        // windowSize * i to reach the start of row i.
        Logging::debug(formatted("%9.6f | %9.6f | %9.6f | %11.0f | %12.0f | %d", decoderInputs.keyCache.valueAt(i),
                                 decoderInputs.valueCache.valueAt(i),
                                 elementOrZero(decoderInputs.alignmentWeights, windowSize * i),
                                 decoderInputs.kvCacheUpdateMask.valueAt(i),
                                 decoderInputs.decoderKeyPaddingMask.valueAt(i), static_cast<int>(i)));
    }
}

}  // namespace Sablon
