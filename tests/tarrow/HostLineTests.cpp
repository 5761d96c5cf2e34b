/*
 * Checks the line that tells a user which host a page came from and how the connection to it
 * stands, by passing a table of URIs and connection states to tarrow::hostLine and comparing the
 * complete text.
 */
#include <gtest/gtest.h>

#include "tarrow/HostLine.hpp"

namespace {

using tarrow::ConnectionSecurity;

TEST(HostLine, NamesTheHostThePageCameFromAndHowItIsReached) {
    struct Case {
        const char* name;
        const char* uri;
        ConnectionSecurity security;
        const char* expected;
    };
    // In the row with an @, the part before it is user information, so the expected host is
    // evil.test and not accounts.example.com. Ports are dropped, while the brackets of an IPv6
    // address stay.
    const std::vector<Case> cases = {
        {"secure page", "https://accounts.example.com/login?code=abc", ConnectionSecurity::secure,
         "accounts.example.com \u2014 secure connection"},
        {"plain http with a port", "http://127.0.0.1:8080/login", ConnectionSecurity::notSecure,
         "127.0.0.1 \u2014 not secure"},
        {"before the first page arrives", "https://accounts.example.com/", ConnectionSecurity::connecting,
         "accounts.example.com \u2014 connecting"},
        {"user name that looks like a host", "https://accounts.example.com@evil.test/login",
         ConnectionSecurity::secure, "evil.test \u2014 secure connection"},
        {"international name in its ASCII form", "https://xn--pple-43d.com/", ConnectionSecurity::secure,
         "xn--pple-43d.com \u2014 secure connection"},
        {"IPv6 address", "http://[::1]:8080/", ConnectionSecurity::notSecure, "[::1] \u2014 not secure"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(tarrow::hostLine(testCase.uri, testCase.security), testCase.expected);
    }
}

}  // namespace
