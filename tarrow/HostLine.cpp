/*
 * Builds the header's text by joining a URI's host, or "no host" when none is found, to a phrase
 * for the connection, as in "no host — connecting".
 */
#include "tarrow/HostLine.hpp"

#include "tarrow/WebAddress.hpp"

namespace tarrow {

namespace {

const char* describe(ConnectionSecurity security) {
    switch (security) {
        case ConnectionSecurity::connecting: return "connecting";
        case ConnectionSecurity::secure: return "secure connection";
        case ConnectionSecurity::notSecure: return "not secure";
    }
    return "";
}

}  // namespace

std::string hostLine(std::string_view uri, ConnectionSecurity security) {
    return WebAddress::host(uri).value_or("no host") + " \u2014 " + describe(security);
}

}  // namespace tarrow
