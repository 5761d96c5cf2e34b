#include "tarrow/HostLine.hpp"

#include <memory>

#include <gio/gio.h>
#include <libpsl.h>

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

struct PslFree {
    void operator()(psl_ctx_t* list) const { psl_free(list); }
};

// The newer of the list built into the library and the one the system keeps up to date.
const psl_ctx_t* publicSuffixes() {
    static const std::unique_ptr<psl_ctx_t, PslFree> list(psl_latest(nullptr));
    return list.get();
}

// Where the registrable domain starts in `host`: 0 when the whole host is shown as one.
std::size_t registrableDomainStart(const std::string& host) {
    if (host.starts_with('[') || g_hostname_is_ip_address(host.c_str()) || !publicSuffixes()) return 0;
    const std::unique_ptr<char, decltype(&g_free)> lower(g_ascii_strdown(host.c_str(), -1), g_free);
    const char* domain = psl_registrable_domain(publicSuffixes(), lower.get());
    return domain ? static_cast<std::size_t>(domain - lower.get()) : 0;
}

}  // namespace

HostLine hostLine(std::string_view uri, ConnectionSecurity security) {
    const std::string mark = std::string(" \u2014 ") + describe(security);
    const auto host = WebAddress::host(uri);
    if (!host) return {"", "no host", mark};
    const std::size_t start = registrableDomainStart(*host);
    return {host->substr(0, start), host->substr(start), mark};
}

}  // namespace tarrow
