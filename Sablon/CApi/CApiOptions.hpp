#pragma once

#include "Sablon/Facade/SablonConfig.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon::CApi {

// The engine that sablon_create_with_options asks for: the folder's models loaded, or those of the
// options' "model" reference (downloaded and converted when not cached), quiet unless the options
// give a log level. Throws std::invalid_argument for bad options, for both a folder and a "model",
// and for neither.
SablonConfig engineConfig(const char* modelFolder, const char* optionsJson);

// A transcription's options over the C interface's defaults (the prompt forced through the decoder,
// not taken from the prefill model's approximate cache). Throws std::invalid_argument for bad options.
DecodingOptions decodingOptions(const char* optionsJson, const WhisperTokenizer& tokenizer);

// The options of the calls that take only a language code (NULL or "auto": detected by the caller).
DecodingOptions decodingOptionsForLanguage(const char* language);

}  // namespace Sablon::CApi
