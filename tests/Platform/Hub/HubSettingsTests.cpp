/*
 * Checks how hub settings are put together from environment variables, values set by a caller, and
 * defaults. Most tests pass a map of variables through fromVariables, so each case lists the
 * variables it depends on. The last test sets real process variables instead and looks at the
 * HubApi clients built from them. The token test also needs files on disk, which it writes to a
 * folder of its own and removes at the end.
 */
#include <gtest/gtest.h>

#include <map>

#include "Platform/Hub/HubApi.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/HubSettings.hpp"
#include "ScopedEnvironment.hpp"
#include "TestFiles.hpp"

namespace fs = std::filesystem;
using namespace Platform::Hub;
using std::chrono::seconds;

namespace {

using Variables = std::map<std::string, std::string>;

// The map is captured by value, so the lookup stays valid after a temporary map is gone. An absent
// name gives nullopt while a variable set to "" gives an empty string, a difference the cases with
// empty values depend on.
EnvironmentLookup lookupIn(const Variables& variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

HubSettings fromVariables(const Variables& variables) { return HubSettings::fromEnvironment(lookupIn(variables)); }

TEST(HubSettingsTest, CacheFolderAsTheHubClientsFindIt) {
    struct Case {
        Variables variables;
        fs::path expected;
    };
    // The rows show the precedence: HF_HUB_CACHE beats HF_HOME, which beats XDG_CACHE_HOME, which
    // beats HOME. A leading ~ is replaced by HOME, so "~/hf" becomes /home/u/hf, and empty values
    // count as unset.
    const std::vector<Case> cases = {
        {{{"HOME", "/home/u"}}, "/home/u/.cache/huggingface/hub"},
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/xdg"}}, "/xdg/huggingface/hub"},
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/xdg"}, {"HF_HOME", "/hf"}}, "/hf/hub"},
        {{{"HOME", "/home/u"}, {"HF_HOME", "~/hf"}}, "/home/u/hf/hub"},
        {{{"HOME", "/home/u"}, {"HF_HOME", "/hf"}, {"HF_HUB_CACHE", "/cache"}}, "/cache"},
        {{{"HOME", "/home/u"}, {"HUGGINGFACE_HUB_CACHE", "/legacy"}}, "/legacy"},
        {{{"HOME", "/home/u"}, {"HF_HUB_CACHE", ""}, {"HF_HOME", ""}}, "/home/u/.cache/huggingface/hub"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(fromVariables(testCase.variables).downloadBase, testCase.expected) << testCase.expected;
    }
}

TEST(HubSettingsTest, EndpointOfflineTimeoutsAndCertificatesFromTheEnvironment) {
    // With no variables at all, not even HOME, reading the settings must still succeed and give
    // the defaults.
    const auto defaults = fromVariables({});
    EXPECT_EQ(defaults.endpoint, "https://huggingface.co");
    EXPECT_EQ(defaults.offline, false);
    EXPECT_EQ(defaults.metadataTimeout, seconds(10));
    EXPECT_EQ(defaults.downloadTimeout, seconds(10));
    EXPECT_EQ(defaults.caBundle, std::nullopt);
    EXPECT_EQ(defaults.token, std::nullopt);

    EXPECT_EQ(fromVariables({{"HF_ENDPOINT", "https://mirror.example"}}).endpoint, "https://mirror.example");
    // The spelling of the switch is matched without regard to case.
    for (const std::string on : {"1", "true", "YES", "On"}) {
        EXPECT_EQ(fromVariables({{"HF_HUB_OFFLINE", on}}).offline, true) << on;
    }
    for (const std::string off : {"0", "false", "", "no"}) {
        EXPECT_EQ(fromVariables({{"HF_HUB_OFFLINE", off}}).offline, false) << off;
    }
    EXPECT_EQ(fromVariables({{"TRANSFORMERS_OFFLINE", "1"}}).offline, true);

    // 1'500'000'000 fits a 32-bit integer as seconds but not as milliseconds, so the large value
    // has to come through without being narrowed or capped.
    const auto timeouts = fromVariables({{"HF_HUB_ETAG_TIMEOUT", "1500000000"}, {"HF_HUB_DOWNLOAD_TIMEOUT", "300"}});
    EXPECT_EQ(timeouts.metadataTimeout, seconds(1'500'000'000));
    EXPECT_EQ(timeouts.downloadTimeout, seconds(300));
    // Plain text, a negative number, zero and a number with a unit all leave the default of 10
    // seconds.
    for (const std::string bad : {"soon", "-5", "0", "10s"}) {
        EXPECT_EQ(fromVariables({{"HF_HUB_ETAG_TIMEOUT", bad}}).metadataTimeout, seconds(10)) << bad;
    }

    EXPECT_EQ(fromVariables({{"CURL_CA_BUNDLE", "/curl.pem"}}).caBundle, fs::path("/curl.pem"));
    // SSL_CERT_FILE wins when both are set.
    EXPECT_EQ(fromVariables({{"CURL_CA_BUNDLE", "/curl.pem"}, {"SSL_CERT_FILE", "/ssl.pem"}}).caBundle, fs::path("/ssl.pem"));
}

TEST(HubSettingsTest, TokenFromTheVariableElseTheClientsTokenFile) {
    const auto home = TestFiles::freshTestFolder("hub-settings");
    // The newline here, and the spaces and CRLF in the next file, must not become part of the
    // token.
    TestFiles::write(home / "hf/token", "hf_FromTheFile\n");
    TestFiles::write(home / "elsewhere", "  hf_FromTokenPath \r\n");
    struct Case {
        Variables variables;
        std::optional<std::string> expected;
    };
    // HF_TOKEN beats the token file, and HF_TOKEN_PATH beats the file in HF_HOME. The folder
    // "none" is never created, so those rows have no file to fall back on, and an empty HF_TOKEN
    // then means no token.
    const std::vector<Case> cases = {
        {{{"HF_HOME", (home / "hf").string()}}, "hf_FromTheFile"},
        {{{"HF_HOME", (home / "hf").string()}, {"HF_TOKEN", "hf_FromTheVariable"}}, "hf_FromTheVariable"},
        {{{"HF_HOME", (home / "hf").string()}, {"HF_TOKEN_PATH", (home / "elsewhere").string()}}, "hf_FromTokenPath"},
        {{{"HUGGING_FACE_HUB_TOKEN", "hf_Legacy"}, {"HF_HOME", (home / "none").string()}}, "hf_Legacy"},
        {{{"HF_HOME", (home / "none").string()}}, std::nullopt},
        {{{"HF_HOME", (home / "none").string()}, {"HF_TOKEN", ""}}, std::nullopt},
    };
    for (const auto& testCase : cases) EXPECT_EQ(fromVariables(testCase.variables).token, testCase.expected);
    fs::remove_all(home);
}

TEST(HubSettingsTest, WhatACallerSetsWinsOverTheEnvironment) {
    HubSettings environment = fromVariables({{"HF_HUB_CACHE", "/env-cache"}, {"HF_ENDPOINT", "https://env.example"},
                                             {"HF_HUB_OFFLINE", "1"}, {"HF_TOKEN", "hf_Env"}});
    HubSettings given;
    given.downloadBase = "/given";
    // An explicit false must beat the environment's true, so the setting has to tell false from
    // not set.
    given.offline = false;
    const auto completed = given.completedFrom(environment);
    EXPECT_EQ(completed.downloadBase, fs::path("/given"));
    EXPECT_EQ(completed.offline, false);
    EXPECT_EQ(completed.endpoint, "https://env.example");
    EXPECT_EQ(completed.token, "hf_Env");
    // Neither side names a timeout, so this is the default already filled in by fromVariables.
    EXPECT_EQ(completed.metadataTimeout, seconds(10));
}

TEST(HubSettingsTest, AClientReadsTheProcessEnvironmentForWhatItIsNotGiven) {
    // The variables must be in place before the clients below are built.
    const ScopedEnvironment environment({{"HF_HUB_CACHE", "/env-cache"}, {"HF_ENDPOINT", "https://env.example/"},
                                         {"HF_HUB_OFFLINE", "1"}, {"HF_TOKEN", "hf_Env"}});
    const HubApi fromEnvironment{HubSettings{}};
    EXPECT_EQ(fromEnvironment.cacheFolder(), fs::path("/env-cache"));
    // The client drops the trailing slash, while defaultEndpoint() keeps the variable's text as it
    // is.
    EXPECT_EQ(fromEnvironment.endpoint(), "https://env.example");
    EXPECT_TRUE(fromEnvironment.isOffline());
    EXPECT_EQ(defaultEndpoint(), "https://env.example/");

    HubSettings given;
    given.downloadBase = "/given";
    given.endpoint = "http://127.0.0.1:1";
    given.offline = false;
    const HubApi explicitly(given);
    EXPECT_EQ(explicitly.cacheFolder(), fs::path("/given"));
    EXPECT_EQ(explicitly.endpoint(), "http://127.0.0.1:1");
    EXPECT_FALSE(explicitly.isOffline());

    // The environment's token is simply not sent to a plain-HTTP mirror; a given one is refused there.
    given.endpoint = "http://mirror.example";
    EXPECT_NO_THROW(HubApi{given});
    given.token = "hf_Given";
    // The refusal comes from the constructor, before a request can be made.
    EXPECT_THROW(HubApi{given}, HubError);
}

}  // namespace
