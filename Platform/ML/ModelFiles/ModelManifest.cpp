/*
 * Reads and writes the JSON manifest of a model folder. Reading takes the file's text through a
 * parser that checks the type of each value before using it and reports faults as ModelLoadError
 * with the file's path. Writing builds the same layout from the manifest's fields, leaving out
 * optional keys where they do not apply. Keys the parser does not look for are ignored, so they
 * are lost when a manifest is read and written again.
 */
#include "Platform/ML/ModelFiles/ModelManifest.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

#include "Platform/Files/RegularFile.hpp"
#include "Platform/ML/ModelError.hpp"

namespace Platform::ML::ModelFiles {

namespace {

using Json = nlohmann::ordered_json;

// Keeps only the path, which it does not open: the text comes from the caller, and the path serves
// to name the file in errors. The helpers either return a checked value or end in fail, which
// throws, so parse needs no error handling between steps.
class ManifestParser {
public:
    explicit ManifestParser(const std::filesystem::path& file) : file_(file) {}

    ModelManifest parse(std::string_view text) const {
        // The last argument turns parse exceptions off; malformed text comes back as a discarded
        // value, which the next line turns into a ModelLoadError.
        const auto root = Json::parse(text.begin(), text.end(), nullptr, false);
        if (root.is_discarded()) fail("not valid JSON");
        if (!root.is_object()) fail("the top level is not an object");

        ModelManifest manifest;
        manifest.formatVersion = static_cast<int>(integer(member(root, "formatVersion"), "formatVersion"));
        // Checked before the other members, so a manifest of another format is refused for its
        // version and not for some member it lacks.
        if (manifest.formatVersion != ModelManifest::currentFormatVersion) {
            fail("format version " + std::to_string(manifest.formatVersion) + " is not supported");
        }
        const auto kindName = string(member(root, "kind"), "kind");
        const auto kind = modelKindNamed(kindName);
        if (!kind) fail("unknown model kind \"" + kindName + "\"");
        manifest.kind = *kind;
        manifest.hyperParameters = hyperParameters(member(root, "hyperParameters"));
        // Optional, unlike the members fetched through member(): when the key is absent the field
        // keeps its default.
        if (root.contains("alignmentHeads")) manifest.alignmentHeads = alignmentHeads(root.at("alignmentHeads"));
        if (root.contains("weightPrecision")) {
            const auto precision = string(root.at("weightPrecision"), "weightPrecision");
            if (precision != "int8" && precision != "float16") fail("unknown weight precision \"" + precision + "\"");
            // "float16" is accepted but stored only as false here, and toJson then writes no
            // weightPrecision key at all.
            manifest.int8Weights = precision == "int8";
        }
        manifest.description.inputDescriptionsByName = features(member(root, "inputs"), "inputs");
        manifest.description.outputDescriptionsByName = features(member(root, "outputs"), "outputs");
        return manifest;
    }

private:
    [[noreturn]] void fail(const std::string& reason) const { throw ModelLoadError(file_, reason); }

    // Returns a reference into the parsed tree, so it is good only as long as the root value in
    // parse lives.
    const Json& member(const Json& object, const char* key) const {
        const auto found = object.find(key);
        if (found == object.end()) fail(std::string("\"") + key + "\" is missing");
        return *found;
    }

    std::int64_t integer(const Json& value, const std::string& what) const {
        // A number written with a fraction, such as 3.0, is parsed as floating point and refused
        // here, even though its value is whole.
        if (!value.is_number_integer()) fail("\"" + what + "\" is not an integer");
        return value.get<std::int64_t>();
    }

    std::string string(const Json& value, const std::string& what) const {
        if (!value.is_string()) fail("\"" + what + "\" is not a string");
        return value.get<std::string>();
    }

    std::map<std::string, std::int64_t, std::less<>> hyperParameters(const Json& value) const {
        if (!value.is_object()) fail("\"hyperParameters\" is not an object");
        std::map<std::string, std::int64_t, std::less<>> result;
        for (const auto& [key, parameter] : value.items()) result[key] = integer(parameter, key);
        return result;
    }

    std::vector<std::pair<int, int>> alignmentHeads(const Json& value) const {
        if (!value.is_array()) fail("\"alignmentHeads\" is not an array");
        std::vector<std::pair<int, int>> heads;
        for (const auto& head : value) {
            if (!head.is_array() || head.size() != 2) fail("an alignment head is not a [layer, head] pair");
            const auto layer = integer(head[0], "alignmentHeads");
            const auto index = integer(head[1], "alignmentHeads");
            // Tested while still 64 bits wide, so the casts to int below cannot cut a value. Both
            // limits are inclusive: [1024, 0] passes, [1025, 0] does not.
            if (layer < 0 || index < 0 || layer > 1024 || index > 1024) fail("an alignment head is out of range");
            heads.emplace_back(static_cast<int>(layer), static_cast<int>(index));
        }
        return heads;
    }

    FeatureDescriptions features(const Json& value, const std::string& what) const {
        if (!value.is_array()) fail("\"" + what + "\" is not an array");
        FeatureDescriptions result;
        for (const auto& feature : value) {
            if (!feature.is_object()) fail("an entry of \"" + what + "\" is not an object");
            FeatureDescription description;
            description.name = string(member(feature, "name"), "name");
            const auto typeName = string(member(feature, "dataType"), "dataType");
            const auto dataType = multiArrayDataTypeNamed(typeName);
            if (!dataType) fail("feature \"" + description.name + "\" has unknown data type \"" + typeName + "\"");
            // Each feature read from a manifest gets a constraint, so a loaded model has its
            // inputs checked for element type and exact shape, not just for presence.
            description.multiArrayConstraint = MultiArrayConstraint{shape(member(feature, "shape"), description.name),
                                                                    *dataType};
            // emplace keeps the earlier entry and reports false for a repeated name, which would
            // otherwise drop the second description silently. The same name may still appear once
            // in the inputs and once in the outputs.
            if (!result.emplace(description.name, description).second) {
                fail("feature \"" + description.name + "\" is listed twice in \"" + what + "\"");
            }
        }
        return result;
    }

    MultiArray::Shape shape(const Json& value, const std::string& featureName) const {
        if (!value.is_array()) fail("the shape of \"" + featureName + "\" is not an array");
        MultiArray::Shape result;
        for (const auto& dimension : value) {
            const auto size = integer(dimension, "shape");
            // Zero is allowed, and an empty array gives a shape without dimensions.
            if (size < 0) fail("the shape of \"" + featureName + "\" has a negative dimension");
            result.push_back(size);
        }
        return result;
    }

    std::filesystem::path file_;
};

Json featuresJson(const FeatureDescriptions& features) {
    auto array = Json::array();
    for (const auto& [featureName, feature] : features) {
        // value() throws std::bad_optional_access for a feature without a constraint, so only
        // descriptions with fixed shapes can be written.
        const auto& constraint = feature.multiArrayConstraint.value();
        // The library turns a braced list of pairs that each start with a string into an object.
        // The name is taken from the map key, not from the description's own name field.
        array.push_back({{"name", featureName}, {"dataType", name(constraint.dataType)}, {"shape", constraint.shape}});
    }
    return array;
}

}  // namespace

ModelManifest ModelManifest::fromJson(std::string_view json, const std::filesystem::path& file) {
    return ManifestParser(file).parse(json);
}

ModelManifest ModelManifest::read(const std::filesystem::path& file) {
    std::string text;
    // Turns the file layer's error into ModelLoadError, so callers see one type for an unreadable
    // file and for bad content.
    try {
        text = Files::RegularFile(file).readAll();
    } catch (const Files::FileAccessError& error) {
        throw ModelLoadError(file, error.what());
    }
    return fromJson(text, file);
}

// The JSON type keeps insertion order, so the statements here fix the order of the top-level keys.
// Features come out sorted by name, whatever order they were read in.
std::string ModelManifest::toJson() const {
    Json root;
    root["formatVersion"] = formatVersion;
    root["kind"] = name(kind);
    root["hyperParameters"] = Json::object();
    for (const auto& [key, value] : hyperParameters) root["hyperParameters"][key] = value;
    if (kind == ModelKind::textDecoder || kind == ModelKind::textDecoderContextPrefill) {
        root["alignmentHeads"] = Json::array();
        // A pair of numbers becomes a two-element array, so layer 3, head 5 is written as [3, 5],
        // the form alignmentHeads parses.
        for (const auto& [layer, head] : alignmentHeads) root["alignmentHeads"].push_back({layer, head});
    }
    if (int8Weights) root["weightPrecision"] = "int8";
    root["inputs"] = featuresJson(description.inputDescriptionsByName);
    root["outputs"] = featuresJson(description.outputDescriptionsByName);
    return root.dump(2) + "\n";
}

void ModelManifest::write(const std::filesystem::path& file) const {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << toJson();
    stream.close();
    // Tested after close, which flushes the buffer, so a failed open, write or flush all show
    // here. The old content is already gone by then, because opening truncates the file.
    if (!stream) throw std::runtime_error("Cannot write " + file.string());
}

// The file is not read; it only names the manifest in the error. A missing key throws and has no
// fallback value.
std::int64_t ModelManifest::hyperParameter(std::string_view key, const std::filesystem::path& file) const {
    const auto found = hyperParameters.find(key);
    if (found == hyperParameters.end()) throw ModelLoadError(file, "hyper-parameter \"" + std::string(key) + "\" is missing");
    return found->second;
}

}  // namespace Platform::ML::ModelFiles
