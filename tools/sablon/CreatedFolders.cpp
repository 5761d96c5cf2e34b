/*
 * Makes result folders one level at a time and remembers the ones it really made, parents first,
 * so that the destructor can walk the list backwards.
 */
#include "tools/sablon/CreatedFolders.hpp"

#include <ranges>

namespace tools::sablon {

namespace fs = std::filesystem;

CreatedFolders::~CreatedFolders() {
    std::error_code error;
    // remove() takes only an empty folder.
    for (const auto& folder : made_ | std::views::reverse) {
        if (fs::is_empty(folder, error)) fs::remove(folder, error);
    }
}

std::error_code CreatedFolders::make(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code error;
    auto each = fs::absolute(folder, error).lexically_normal();
    // A trailing slash leaves an empty last part; dropping it keeps "out/" from being listed
    // twice.
    if (!each.has_filename()) each = each.parent_path();
    for (; !error && !fs::exists(each, error); each = each.parent_path()) {
        missing.push_back(each);
        if (each == each.parent_path()) break;
    }
    if (error) return error;
    for (const auto& each : missing | std::views::reverse) {
        // A folder that appeared meanwhile returns false without an error, so it is not recorded
        // as ours.
        if (fs::create_directory(each, error)) made_.push_back(each);
        if (error) return error;
    }
    return {};
}

}  // namespace tools::sablon
