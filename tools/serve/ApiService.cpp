/*
 * Decides what a request may do and prepares its transcription, without touching sockets. A
 * connection first resolves the endpoint and checks the key, which needs only the headers, then
 * has admit parse the body and pick the engine. The result of admit is what transcribe later runs
 * with the server's defaults and limits.
 */
#include "tools/serve/ApiService.hpp"

#include "tools/serve/ApiError.hpp"
#include "tools/serve/MultipartForm.hpp"

namespace tools::serve {

ApiService::ApiService(ServedModels models, Sablon::DecodingOptions defaults, const ServerSettings& settings)
    : models_(std::move(models)),
      defaults_(std::move(defaults)),
      limits_(settings.limits),
      key_(settings.apiKey ? std::optional<ApiKey>(ApiKey(*settings.apiKey)) : std::nullopt),
      queue_(settings.limits.concurrentTranscriptions, settings.limits.queuedTranscriptions) {}

ApiService::Endpoint ApiService::endpointOf(std::string_view method, std::string_view target) {
    // Without a query, find gives npos and substr keeps the whole target; "/v1/models?a=1" is cut
    // to "/v1/models".
    const auto query = target.find('?');
    const auto path = target.substr(0, query);
    struct Route {
        std::string_view path;
        std::string_view method;
        Endpoint endpoint;
    };
    static constexpr Route routes[] = {{"/health", "GET", Endpoint::health},
                                       {"/v1/models", "GET", Endpoint::models},
                                       {"/v1/audio/transcriptions", "POST", Endpoint::transcriptions},
                                       {"/v1/audio/translations", "POST", Endpoint::translations}};
    for (const auto& route : routes) {
        // Each path has one route, so a matching path with another method is a 405, and the 404
        // below is left for unknown paths.
        if (route.path != path) continue;
        if (route.method != method) {
            throw ApiError(405, std::string(route.path) + " takes " + std::string(route.method) + " requests");
        }
        return route.endpoint;
    }
    throw ApiError(404, "There is no endpoint here; this server has GET /health, GET /v1/models, POST "
                        "/v1/audio/transcriptions and POST /v1/audio/translations");
}

bool ApiService::authorized(Endpoint endpoint, std::string_view authorization) const {
    // The test for a missing key comes first because key_ is dereferenced last.
    return !key_ || endpoint == Endpoint::health || key_->accepts(authorization);
}

ApiService::Admitted ApiService::admit(Endpoint endpoint, std::string_view contentType, std::string_view body) const {
    const auto task = endpoint == Endpoint::translations ? Sablon::DecodingTask::translate : Sablon::DecodingTask::transcribe;
    auto request = TranscriptionRequest::fromForm(parseMultipartForm(contentType, body), task);
    // The engine is looked up before the request is moved into the result, since the lookup reads
    // request.model. The result holds a plain pointer to the engine and does not own it.
    auto& engine = models_.find(request.model);
    return {std::move(request), &engine};
}

Transcription ApiService::transcribe(const Admitted& admitted, const SegmentsObserver& onSegments,
                                     std::stop_token stop) const {
    return transcribeRequest(*admitted.engine, admitted.request, defaults_, limits_, onSegments, std::move(stop));
}

}  // namespace tools::serve
