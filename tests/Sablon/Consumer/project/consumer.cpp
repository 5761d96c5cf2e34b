// Transcribes a tone with the installed engine, writes it as SubRip, catches the engine's error for a
// missing folder by its type, and calls the C interface.
// usage: consumer MODEL_FOLDER OUTPUT_FOLDER
#include <cmath>
#include <iostream>
#include <vector>

#include <sablon.h>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Facade/Sablon.hpp"
#include "Sablon/ResultWriters/WriteSRT.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::vector<float> samples(32000);
    for (std::size_t index = 0; index < samples.size(); ++index) samples[index] = 0.3f * std::sin(0.0864f * index);

    Sablon::Sablon engine({.modelFolder = argv[1], .verbose = false, .load = true, .download = false});
    const auto results = engine.transcribe(std::span<const float>(samples));
    if (results.size() != 1) return 1;
    std::cout << "subtitles: " << Sablon::WriteSRT(argv[2]).write(*results.front(), "tone") << "\n";

    try {
        Sablon::Sablon missing({.modelFolder = "/nonexistent-model-folder", .verbose = false, .download = false});
        return 1;
    } catch (const FendralCore::ZovozazOrezi& error) {
        if (error.errorCase() != FendralCore::ZovozazOrezi::Case::modelsUnavailable) return 1;
        std::cout << "caught: " << error.message() << "\n";
    }

    sablon_engine* fromC = sablon_create(argv[1], nullptr);
    if (!fromC) return 1;
    char* json = sablon_transcribe_samples(fromC, samples.data(), samples.size(), "en");
    std::cout << "json: " << (json ? "yes" : sablon_last_error()) << "\n";
    const bool transcribed = json != nullptr;
    sablon_free_string(json);
    sablon_destroy(fromC);
    return transcribed ? 0 : 1;
}
