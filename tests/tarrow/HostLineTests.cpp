/*
 * Checks how an address and a connection state become the three texts of the host line:
 * subdomains, registrable domain and security mark. The cases run through one table and one
 * function call, with no window or network involved.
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
        const char* subdomains;
        const char* registrableDomain;
        const char* mark;
    };
    const char* secure = " \u2014 secure connection";
    const char* notSecure = " \u2014 not secure";
    // The first two texts joined give the host as written, without scheme, user name, port or
    // path. "login.bank.example.co.uk" splits into "login.bank." and "example.co.uk", because
    // "co.uk" is a public suffix and the registrable domain is one label more. What stands before
    // "@" is a user name, so that case must name "evil.test". An IP address has no subdomains, and
    // a host that is itself a suffix is given whole.
    const std::vector<Case> cases = {
        {"secure page", "https://accounts.example.com/login?code=abc", ConnectionSecurity::secure, "accounts.",
         "example.com", secure},
        {"plain http with a port", "http://127.0.0.1:8080/login", ConnectionSecurity::notSecure, "", "127.0.0.1",
         notSecure},
        {"before the first page arrives", "https://accounts.example.com/", ConnectionSecurity::connecting, "accounts.",
         "example.com", " \u2014 connecting"},
        {"user name that looks like a host", "https://accounts.example.com@evil.test/login",
         ConnectionSecurity::secure, "", "evil.test", secure},
        {"international name in its ASCII form", "https://xn--pple-43d.com/", ConnectionSecurity::secure, "",
         "xn--pple-43d.com", secure},
        {"IPv6 address", "http://[::1]:8080/", ConnectionSecurity::notSecure, "", "[::1]", notSecure},
        {"suffix of two labels", "https://login.bank.example.co.uk/", ConnectionSecurity::secure, "login.bank.",
         "example.co.uk", secure},
        {"host named like a secure bank", "https://login.bank.example.com.evil.test/", ConnectionSecurity::notSecure,
         "login.bank.example.com.", "evil.test", notSecure},
        {"host in capitals", "https://Login.Example.COM/", ConnectionSecurity::secure, "Login.", "Example.COM", secure},
        {"host that is a public suffix", "https://co.uk/", ConnectionSecurity::secure, "", "co.uk", secure},
        {"private suffix from the list", "https://evil.github.io/", ConnectionSecurity::secure, "", "evil.github.io",
         secure},
        {"unlisted top-level name", "http://login.tarrow.localhost:8080/", ConnectionSecurity::notSecure, "login.",
         "tarrow.localhost", notSecure},
        {"no host", "about:blank", ConnectionSecurity::notSecure, "", "no host", notSecure},
    };
    for (const auto& testCase : cases) {
        // Names the case in a failure message, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(testCase.name);
        const auto line = tarrow::hostLine(testCase.uri, testCase.security);
        EXPECT_EQ(line.subdomains, testCase.subdomains);
        EXPECT_EQ(line.registrableDomain, testCase.registrableDomain);
        // The mark follows the state passed in, not the scheme: an https address that is still
        // connecting is not called secure.
        EXPECT_EQ(line.security, testCase.mark);
    }
}

}  // namespace
