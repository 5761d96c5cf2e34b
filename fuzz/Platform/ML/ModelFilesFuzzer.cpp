// One compiled model as the loader finds it: model.json, then a NUL byte, then weights.safetensors.
// The files are written into a folder of this process and loaded from there, mapped as always.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/ModelError.hpp"

namespace {

const std::filesystem::path& modelDirectory() {
    static const auto directory = [] {
        auto path = std::filesystem::temp_directory_path() / ("model-files-fuzzer-" + std::to_string(getpid())) /
                    "Model.mlmodelc";
        std::filesystem::create_directories(path);
        return path;
    }();
    return directory;
}

void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    write(modelDirectory() / "model.json", input.substr(0, split));
    if (split == std::string_view::npos) {
        std::filesystem::remove(modelDirectory() / "weights.safetensors");
    } else {
        write(modelDirectory() / "weights.safetensors", input.substr(split + 1));
    }
    try {
        Platform::ML::Model::load(modelDirectory());
    } catch (const Platform::ML::ModelLoadError&) {
    }
    return 0;
}
