#pragma once

#include "Sablon/Models/LoadableModel.hpp"

namespace Sablon {

// The optional prefill model: the key/value cache of the prompt positions in one call.
class TextDecoderContextPrefill final : public LoadableModel {};

}  // namespace Sablon
