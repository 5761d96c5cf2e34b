#pragma once

#include <string>

#include "Platform/Hub/HttpClient.hpp"

namespace Platform::Hub {

// What a request was about, for the message of a failed answer.
struct RequestSubject {
    std::string endpoint;
    std::string what;  // e.g. "openai/whisper-tiny" or "config.json of openai/whisper-tiny at main"
    bool tokenSent = false;
};

// Throws HubError for an answer that is not a success: 401, 403 and 404 as their own cases, naming
// the subject and what the hub said. An access token is mentioned only when the hub asked for one.
void checkAnswer(const HttpResponse& response, const RequestSubject& subject);

// What the hub said about a failure: its error message header, else the error text of a JSON body,
// else the body's first line; empty when it said nothing.
std::string hubMessage(const HttpResponse& response);

}  // namespace Platform::Hub
