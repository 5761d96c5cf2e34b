#pragma once

#include <stdexcept>

namespace Sablon {

// A text that cannot be aligned with its audio: empty, not UTF-8, or more than the audio can hold.
class TextAlignmentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Sablon
