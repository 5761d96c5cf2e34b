#pragma once

#include <string>
#include <string_view>

namespace tarrow {

enum class ConnectionSecurity {
    connecting,  // nothing of the page has arrived yet
    secure,      // https with a certificate the browser trusts
    notSecure,
};

// What the window's header says about where the person is signing in: the host of a page's
// address, split where it may be shortened, and how it is reached.
struct HostLine {
    std::string subdomains;         // "accounts.login." before the registrable domain; may be cut from the left
    std::string registrableDomain;  // "example.co.uk", the part a site owns: always shown whole
    std::string security;           // " — secure connection": always shown
};

// The host line of `uri`. The registrable domain comes from the public-suffix list; an IP address,
// or a host that is itself a public suffix, is shown whole.
HostLine hostLine(std::string_view uri, ConnectionSecurity security);

}  // namespace tarrow
