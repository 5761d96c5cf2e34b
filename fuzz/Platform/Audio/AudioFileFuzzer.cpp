// An audio file of any format, read as transcription reads it: decoded by FFmpeg in chunks, then
// mixed down and resampled to 16 kHz mono. The bytes are a memory file, opened by its /proc path
// like any other file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/AudioFile.hpp"

using namespace Platform::Audio;

namespace {

void readAll(AudioFile& file) {
    constexpr std::uint32_t chunkFrames = 4096;
    AudioConverter converter(file.processingFormat(), {16000, 1});
    PCMBuffer chunk(file.processingFormat(), chunkFrames);
    PCMBuffer converted({16000, 1}, converter.outputCapacity(chunkFrames));
    do {
        file.read(chunk, chunkFrames);
        converter.convert(chunk, converted, file.framePosition() == file.length());
    } while (file.framePosition() < file.length() && chunk.frameLength() > 0);
    // Moving back decodes again from the start.
    file.setFramePosition(file.length() / 2);
    file.read(chunk, chunkFrames);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);  // FFmpeg's complaints about broken files would drown the fuzzer's output
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int descriptor = memfd_create("audio-file-fuzzer", 0);
    if (descriptor < 0 || ::write(descriptor, data, size) != static_cast<ssize_t>(size)) std::abort();
    try {
        AudioFile file("/proc/self/fd/" + std::to_string(descriptor));
        readAll(file);
    } catch (const AudioError&) {
    }
    ::close(descriptor);
    return 0;
}
