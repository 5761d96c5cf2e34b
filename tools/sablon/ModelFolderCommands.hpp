#pragma once

#include <CLI/CLI.hpp>

#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// "convert CHECKPOINT_DIR OUT_DIR": a Hugging Face Whisper checkpoint to a model folder.
void defineConvert(CLI::App& command, Console& console, int& status);
// "make-model --geometry NAME --tokenizer DIR --out DIR": a model folder with seeded random weights.
void defineMakeModel(CLI::App& command, Console& console, int& status);
// "ENCODER_JSON VOCAB_BPE OUTPUT_FOLDER": the English Whisper vocabulary from GPT-2's files.
void defineEnglishTokenizer(CLI::App& command, Console& console, int& status);

}  // namespace tools::sablon
