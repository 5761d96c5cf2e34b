/*
 * Turns a multipart/form-data body into form fields by way of libsoup. parseMultipartForm checks
 * the content type, wraps the body without copying it and hands each part to fieldOf, which copies
 * the name, filename and bytes, so the fields outlive both the libsoup objects and the caller's
 * body. What libsoup allocates is held by Owned pointers, so a refusal thrown halfway still frees
 * it.
 */
#include "tools/serve/MultipartForm.hpp"

#include <libsoup/soup.h>

#include <memory>

#include "tools/serve/ApiError.hpp"

namespace tools::serve {

namespace {

// One overload for each C type, so that Owned picks the matching release function; unique_ptr does
// not call it for null.
struct SoupDeleter {
    void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
    void operator()(SoupMultipart* multipart) const { soup_multipart_free(multipart); }
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
    void operator()(GHashTable* table) const { g_hash_table_destroy(table); }
    void operator()(char* text) const { g_free(text); }
};
template <typename T>
using Owned = std::unique_ptr<T, SoupDeleter>;

ApiError badForm(const std::string& why) { return ApiError(400, "The multipart/form-data body " + why, "file"); }

FormField fieldOf(SoupMessageHeaders* headers, GBytes* body) {
    char* rawDisposition = nullptr;
    GHashTable* rawParameters = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &rawDisposition, &rawParameters)) {
        throw badForm("has a part without a Content-Disposition header");
    }
    // Owned before the next check, which may throw; name and filename point into the table and are
    // copied while it lives.
    const Owned<char> disposition(rawDisposition);
    const Owned<GHashTable> parameters(rawParameters);
    const auto* name = static_cast<const char*>(g_hash_table_lookup(rawParameters, "name"));
    if (g_ascii_strcasecmp(rawDisposition, "form-data") != 0 || name == nullptr) {
        throw badForm("has a part that is not a named form field");
    }
    FormField field{.name = name, .filename = std::nullopt, .value = {}};
    if (const auto* filename = static_cast<const char*>(g_hash_table_lookup(rawParameters, "filename"))) {
        field.filename = filename;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // GLib may return null for an empty part, which assign must not be given. The explicit size
    // keeps NUL bytes, which audio data commonly holds.
    field.value.assign(data == nullptr ? "" : data, size);
    return field;
}

}  // namespace

std::vector<FormField> parseMultipartForm(std::string_view contentType, std::string_view body) {
    const Owned<SoupMessageHeaders> headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_MULTIPART));
    const std::string type(contentType);
    // c_str() would end at the NUL, and libsoup would parse a shorter header than the client sent.
    if (type.find('\0') != std::string::npos) throw badForm("has a Content-Type with a NUL byte");
    soup_message_headers_append(headers.get(), "Content-Type", type.c_str());
    constexpr std::string_view formType = "multipart/form-data";
    // Compares only the start, without regard to case, because parameters follow:
    // "Multipart/Form-Data; boundary=x" passes, "text/plain" is refused.
    if (g_ascii_strncasecmp(type.c_str(), formType.data(), formType.size()) != 0) {
        throw ApiError(400, "Uploads are sent as multipart/form-data, not as " +
                                (type.empty() ? std::string("a body without a Content-Type") : type));
    }
    // The parts' bytes are slices of this one, which lives as long as the multipart.
    const Owned<GBytes> bytes(g_bytes_new_static(body.data(), body.size()));
    const Owned<SoupMultipart> multipart(soup_multipart_new_from_message(headers.get(), bytes.get()));
    if (!multipart) throw badForm("is incomplete or has no boundary: the upload may have been cut short");
    std::vector<FormField> fields;
    for (int index = 0; index < soup_multipart_get_length(multipart.get()); ++index) {
        // Both are borrowed from the multipart, so they are not wrapped in Owned.
        SoupMessageHeaders* partHeaders = nullptr;
        GBytes* partBody = nullptr;
        if (!soup_multipart_get_part(multipart.get(), index, &partHeaders, &partBody)) {
            throw badForm("has a part that cannot be read");
        }
        fields.push_back(fieldOf(partHeaders, partBody));
    }
    return fields;
}

}  // namespace tools::serve
