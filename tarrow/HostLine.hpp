#pragma once

#include <string>
#include <string_view>

namespace tarrow {

enum class ConnectionSecurity {
    connecting,  // nothing of the page has arrived yet
    secure,      // https with a certificate the browser trusts
    notSecure,
};

// What the window's header says about where the person is signing in: the host of `uri` and
// how it is reached.
std::string hostLine(std::string_view uri, ConnectionSecurity security);

}  // namespace tarrow
