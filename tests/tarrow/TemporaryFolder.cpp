/*
 * Makes a uniquely named folder and deletes it, contents included, when the object goes.
 */
#include "TemporaryFolder.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace tarrow::testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarrow-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("could not create a temporary folder");
    // mkdtemp has replaced the X's inside pattern, so it now holds the real name.
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarrow::testing
