#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Sablon/Models/DecodingOptions.hpp"
#include "tools/serve/ApiKey.hpp"
#include "tools/serve/RequestTranscription.hpp"
#include "tools/serve/ServedModels.hpp"
#include "tools/serve/ServerSettings.hpp"
#include "tools/serve/TranscriptionQueue.hpp"
#include "tools/serve/TranscriptionRequest.hpp"

namespace tools::serve {

// What the server offers, apart from how requests arrive: its endpoints, the key that guards them,
// the models and the queue transcriptions wait in.
class ApiService {
public:
    enum class Endpoint { health, models, transcriptions, translations };

    // A transcription request whose form is valid and whose model is served.
    struct Admitted {
        TranscriptionRequest request;
        Sablon::Sablon* engine = nullptr;
    };

    ApiService(ServedModels models, Sablon::DecodingOptions defaults, const ServerSettings& settings);

    const ServerLimits& limits() const { return limits_; }
    TranscriptionQueue& queue() { return queue_; }

    // The endpoint of a method and target; throws ApiError 404 for an unknown path, 405 for a method
    // the path does not take.
    static Endpoint endpointOf(std::string_view method, std::string_view target);
    // Whether a request to the endpoint may go on: always without a key, else with the key
    // (/health answers everybody, for load balancers).
    bool authorized(Endpoint endpoint, std::string_view authorization) const;
    // The body of GET /v1/models.
    nlohmann::ordered_json modelList() const { return models_.list(); }
    // Throws ApiError for a body that is not a valid form or names a model not served.
    Admitted admit(Endpoint endpoint, std::string_view contentType, std::string_view body) const;
    // Runs on a worker of the queue; throws ApiError.
    Transcription transcribe(const Admitted& admitted, const SegmentsObserver& onSegments, std::stop_token stop) const;

private:
    ServedModels models_;
    Sablon::DecodingOptions defaults_;
    ServerLimits limits_;
    std::optional<ApiKey> key_;
    // Last: its destructor finishes the jobs taken, which use the members above.
    TranscriptionQueue queue_;
};

}  // namespace tools::serve
