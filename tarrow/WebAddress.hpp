#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarrow::WebAddress {

// An http or https address: the only kind a sign-in page may show.
bool isWeb(std::string_view uri);

// The host as the address names it (IDNs in their ASCII form, as the browser reports them), or
// nothing when it names none.
std::optional<std::string> host(std::string_view uri);

// Why no sign-in page can open at `url`, or nothing when one can.
std::optional<std::string> whyNotASignInPage(std::string_view url);

}  // namespace tarrow::WebAddress
