/*
 * Writes a window heard in another language to JSON and reads it back, both through one table of
 * fields.
 */
#include "Sablon/Models/ForeignSpeechWindow.hpp"

#include "Sablon/Models/Coding/FieldCoding.hpp"

namespace Sablon::Coding {

namespace {

// A member added to the struct needs an entry here too, or it is missing from the JSON.
const auto fields = std::make_tuple(field("start", &ForeignSpeechWindow::start), field("end", &ForeignSpeechWindow::end),
                                    field("language", &ForeignSpeechWindow::language),
                                    field("probability", &ForeignSpeechWindow::probability));

}  // namespace

Json Codec<ForeignSpeechWindow>::encode(const ForeignSpeechWindow& window) { return encodeFields(window, fields); }

ForeignSpeechWindow Codec<ForeignSpeechWindow>::decode(const Json& json, const std::string& codingPath) {
    return decodeFields(json, codingPath, fields);
}

}  // namespace Sablon::Coding
