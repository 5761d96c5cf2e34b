/*
 * Copies an upload into a memory file whose descriptor lives as long as the object. path() names
 * that descriptor through /proc, so it works only within this process and before destruction.
 */
#include "tools/serve/UploadedAudio.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tools::serve {

UploadedAudio::UploadedAudio(std::string_view bytes) : descriptor_(::memfd_create("sablon-upload", MFD_CLOEXEC)) {
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "cannot hold the upload");
    // write may take fewer bytes than offered, so the rest is sent again.
    while (!bytes.empty()) {
        const auto written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Saved first because close can change errno. The destructor does not run when a
            // constructor throws, hence the close here.
            const int cause = errno;
            ::close(descriptor_);
            throw std::system_error(cause, std::generic_category(), "cannot hold the upload");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

UploadedAudio::~UploadedAudio() { ::close(descriptor_); }

std::filesystem::path UploadedAudio::path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

}  // namespace tools::serve
