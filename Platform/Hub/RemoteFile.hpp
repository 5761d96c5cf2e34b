#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform::Hub {

// A repository file as the hub describes it at one commit.
struct RemoteFile {
    std::string name;
    std::string url;                  // where its bytes are served at that commit
    std::optional<std::int64_t> size;
    std::optional<std::string> etag;  // the blob name: the SHA-256 of an LFS file, else its git blob id
};

}  // namespace Platform::Hub
