/*
 * Measures how the transcriber's peak memory depends on input length, using one and ten hours of
 * silence with voice-activity chunking, greedy decoding and the first listed model. Registration
 * only stores the cases. When one runs, it writes its own WAV file, passes the path to the
 * transcription, and the file is deleted as the run's scope ends.
 */
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "RealWeightBenchmarks.hpp"
#include "SablonRun.hpp"

namespace bench::realweights {

namespace {

// A mono 16-bit WAV file at 16 kHz of digital silence, written sparse so that hours of it take no
// disk; removed with the object.
class SilentWave {
public:
    explicit SilentWave(double hours)
        : path_(std::filesystem::temp_directory_path() /
                ("silence-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<int>(hours * 60)) + "min.wav")) {
        // One hour gives 3600 * 16000 * 2 = 115,200,000 bytes. The WAV size fields are 32 bits
        // wide, so a length beyond about 37 hours would not fit.
        const auto dataBytes = static_cast<std::uint32_t>(hours * 3600 * 16000 * 2);
        std::ofstream file(path_, std::ios::binary);
        // Writes the lowest `bytes` bytes of the value, which relies on a little-endian host, the
        // byte order WAV needs.
        const auto put = [&](std::uint32_t value, int bytes) { file.write(reinterpret_cast<const char*>(&value), bytes); };
        file << "RIFF";
        // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36, plus the
        // samples.
        put(36 + dataBytes, 4);
        file << "WAVEfmt ";
        put(16, 4), put(1, 2), put(1, 2), put(16000, 4), put(32000, 4), put(2, 2), put(16, 2);
        file << "data";
        put(dataBytes, 4);
        // Closing first flushes the header, so that a failed write shows in the check below and
        // the resize finds all 44 bytes on disk.
        file.close();
        if (!file) throw std::runtime_error("cannot write " + path_.string());
        // The added bytes read as zeros, which are silent 16-bit samples.
        std::filesystem::resize_file(path_, 44 + static_cast<std::uintmax_t>(dataBytes));
    }
    ~SilentWave() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove(path_, error);
    }
    // A copy would delete the file while the other object still uses its path.
    SilentWave(const SilentWave&) = delete;
    SilentWave& operator=(const SilentWave&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

void registerSilenceMemory(const Options& options) {
    // Needs at least one model, since front() on an empty list is undefined.
    const auto& model = options.models.front();
    for (const double hours : {1.0, 10.0}) {
        const accuracy::EngineChoice engine{.model = model,
                                            .folder = modelFolder(model),
                                            .decoding = accuracy::Decoding::greedy,
                                            .vadChunking = true,
                                            .threads = options.threads};
        // The engine is captured by value because the callback runs after this loop has ended.
        registerRun("SilenceMemory/" + model + "/" + std::to_string(static_cast<int>(hours)) + "h/vad",
                    [engine, hours](benchmark::State& state) {
                        const SilentWave silence(hours);
                        const auto run = accuracy::transcribe(engine, {silence.path()}, "en");
                        state.SetIterationTime(run.seconds);
                        state.counters["audio_s"] = hours * 3600;
                        state.counters["peak_MiB"] = static_cast<double>(run.peakResidentBytes) / mebibyte;
                        // Silence holds no words, so a count above zero is text the model made up.
                        state.counters["text_bytes"] = static_cast<double>(run.transcripts.front().text.size());
                    });
    }
}

}  // namespace bench::realweights
