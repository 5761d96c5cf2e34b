#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools::serve {

// One field of a multipart/form-data body: a value, or an uploaded file with its name.
struct FormField {
    std::string name;
    std::optional<std::string> filename;
    std::string value;
};

// The fields of a multipart/form-data body, in their order, by libsoup's MIME parser. Throws ApiError
// (400) for another content type, a body without its closing boundary (a truncated upload), or a
// part that is not a named form field.
std::vector<FormField> parseMultipartForm(std::string_view contentType, std::string_view body);

}  // namespace tools::serve
