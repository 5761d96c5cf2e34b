/*
 * Stores a TranscribeCheckpoint as JSON and reads it back through one table of keys and members,
 * which encode and decode share so that the two directions can't drift apart.
 */
#include "Sablon/Models/TranscribeCheckpoint.hpp"

#include "Sablon/Models/Coding/FieldCoding.hpp"

namespace Sablon::Coding {

namespace {

// Each string is the key in the stored JSON, so a renamed one no longer matches checkpoints
// written before. A member added to the struct is saved only once it is listed here.
const auto fields = std::make_tuple(field("clip", &TranscribeCheckpoint::clip), field("seek", &TranscribeCheckpoint::seek),
                                    field("segments", &TranscribeCheckpoint::segments),
                                    field("previousText", &TranscribeCheckpoint::previousText),
                                    field("lastSpeech", &TranscribeCheckpoint::lastSpeech),
                                    field("lastWordEnd", &TranscribeCheckpoint::lastWordEnd),
                                    field("language", &TranscribeCheckpoint::language),
                                    field("windowLanguage", &TranscribeCheckpoint::windowLanguage),
                                    field("foreignSpeechWindows", &TranscribeCheckpoint::foreignSpeechWindows));

}  // namespace

Json Codec<TranscribeCheckpoint>::encode(const TranscribeCheckpoint& checkpoint) {
    return encodeFields(checkpoint, fields);
}

TranscribeCheckpoint Codec<TranscribeCheckpoint>::decode(const Json& json, const std::string& codingPath) {
    return decodeFields(json, codingPath, fields);
}

}  // namespace Sablon::Coding
