#include "tools/sablon/ModelChoice.hpp"

#include <atomic>
#include <cstdio>
#include <optional>

#include "Sablon/ModelRepository/ModelReference.hpp"
#include "tools/sablon/ProgressBar.hpp"

namespace tools::sablon {

std::filesystem::path resolveModel(const std::string& reference, Console& console, bool quiet,
                                   ::Sablon::ModelResolverSettings settings) {
    const auto parsed = ::Sablon::ModelReference::parse(reference);
    // Declared before the bar, whose thread reads it until the bar is gone.
    std::atomic<double> fraction = 0.0;
    std::optional<ProgressBar> bar;
    ::Sablon::ResolutionObserver observer;
    if (console.errorIsTerminal && !quiet) {
        observer.downloadProgress = [&](const Platform::Hub::DownloadProgress& progress) {
            fraction = progress.fractionCompleted();
            if (!bar) {
                bar.emplace(console.err, parsed.description(), std::nullopt, [&fraction] { return fraction.load(); },
                            console.errorColumns);
            }
        };
        observer.conversionStarted = [&](const std::string& model) {
            bar.reset();
            console.err << "Converting " << model << " into a model folder..." << std::flush;
        };
        observer.conversionFinished = [&](double seconds) {
            char text[32];
            std::snprintf(text, sizeof text, " done in %.1f s\n", seconds);
            console.err << text << std::flush;
        };
    }
    return ::Sablon::ModelResolver(std::move(settings), std::move(observer)).resolve(parsed);
}

}  // namespace tools::sablon
