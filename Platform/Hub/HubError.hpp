#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Hub {

// Failures of the model-hub client.
class HubError : public std::runtime_error {
public:
    enum class Case {
        network,             // no answer, or the transfer broke off
        unauthorized,        // 401: the hub does not give this client access (or has no such repository)
        forbidden,           // 403: the hub refuses the repository or file
        notFound,            // 404: no such repository, revision or file
        httpStatus,          // the hub answered with another error status
        invalidResponse,     // the answer was not what the API promises
        unsafeName,          // a repository or file name that would leave the cache
        incompleteDownload,  // fewer (or more) bytes than announced
        checksumMismatch,    // the bytes are not the ones the hub's listing names
        fileSystem,          // the cache cannot be written
        offlineUnavailable,  // offline, and the cache does not hold what was asked for
        insecureEndpoint,    // an access token would travel unencrypted
    };

    HubError(Case errorCase, const std::string& message) : std::runtime_error(message), case_(errorCase) {}

    Case errorCase() const { return case_; }
    std::string description() const { return what(); }

private:
    Case case_;
};

}  // namespace Platform::Hub
