/*
 * Judges addresses by scheme and host. The web test looks at the scheme alone, while anything
 * about the host needs a full GLib parse, whose result a smart pointer frees on each return path.
 */
#include "tarrow/WebAddress.hpp"

#include <memory>

#include <glib.h>

#include "tarrow/UrlScheme.hpp"

namespace tarrow::WebAddress {

namespace {

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::unique_ptr<GUri, UriUnref> parsed(std::string_view uri) {
    return std::unique_ptr<GUri, UriUnref>(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr));
}

}  // namespace

bool isWeb(std::string_view uri) {
    const auto scheme = UrlScheme::of(uri);
    return scheme && (UrlScheme::same(*scheme, "http") || UrlScheme::same(*scheme, "https"));
}

// The result is a copy, as the parsed URI that owns `name` is freed on return. A host of ::1 comes
// back as [::1].
std::optional<std::string> host(std::string_view uri) {
    const auto parts = parsed(uri);
    const char* name = parts ? g_uri_get_host(parts.get()) : nullptr;
    if (!name || !*name) return std::nullopt;
    const std::string text = name;
    // An IPv6 address is written in brackets in addresses, so that its colons are not a port's.
    return text.find(':') == std::string::npos ? text : "[" + text + "]";
}

// The first failing check gives the reason, so an ftp address without a host is reported for its
// scheme.
std::optional<std::string> whyNotASignInPage(std::string_view url) {
    if (!parsed(url)) return "the address is not valid";
    if (!isWeb(url)) return "the address is not http or https";
    if (!host(url)) return "the address has no host";
    return std::nullopt;
}

}  // namespace tarrow::WebAddress
