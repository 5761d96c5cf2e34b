// At one precision a transcription has the same bits whatever the thread count and whichever kernel
// family from AVX2 on computes it: every token, log-probability, time and word timing of tiny's. In
// bfloat16, whatever the thread count on the newest family.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Platform/Audio/TestAudioFiles.hpp"
#include "Platform/ML/Primitives/InstructionSet.hpp"
#include "Platform/ML/Primitives/Kernels.hpp"
#include "RealModelFolder.hpp"
#include "Sablon/Facade/Sablon.hpp"
#include "SpokenAudio.hpp"

namespace RealModels {
namespace {

using Platform::ML::ProductPrecision;
using Platform::ML::WeightPrecision;
using Platform::ML::Primitives::InstructionSet;
using Platform::ML::Primitives::nameOf;
using Platform::ML::Primitives::newestInstructionSet;
using Platform::ML::Primitives::processorSupports;
using Platform::ML::Primitives::useKernels;

struct PrecisionCase {
    const char* name;
    ProductPrecision products;
    WeightPrecision weights;
    // The oldest family that has the products: below it they fall back to single precision.
    InstructionSet oldestFamily;
    // Whether families must agree too: bfloat16's AMX tiles are not held to AVX512-BF16's bits.
    bool acrossFamilies;
};

void PrintTo(const PrecisionCase& precision, std::ostream* out) { *out << precision.name; }

class SameBitsAtOnePrecision : public ::testing::TestWithParam<PrecisionCase> {
protected:
    // Later tests run on the family the process chose.
    void TearDown() override { useKernels(newestInstructionSet()); }
};

std::vector<Sablon::TranscriptionSegment> transcribed(const PrecisionCase& precision, InstructionSet family, int threads,
                                                      const std::vector<float>& samples) {
    useKernels(family);
    Sablon::ModelComputeOptions compute;
    compute.encoderProductPrecision = precision.products;
    compute.weightPrecision = precision.weights;
    const auto folder = realModelFolder("tiny");
    Sablon::Sablon engine({.modelFolder = folder.string(),
                           .tokenizerFolder = folder,
                           .computeOptions = compute,
                           .verbose = false,
                           .download = false,
                           .threadBudget = threads});
    std::vector<Sablon::TranscriptionSegment> segments;
    for (const auto& result : engine.transcribe(samples, Sablon::DecodingOptions({.language = "en", .wordTimestamps = true}))) {
        for (auto& segment : result->segments()) segments.push_back(std::move(segment));
    }
    return segments;
}

TEST_P(SameBitsAtOnePrecision, WhateverTheThreadsAndTheKernelFamily) {
    const auto& precision = GetParam();
    const auto newest = newestInstructionSet();
    if (!processorSupports(precision.oldestFamily)) GTEST_SKIP() << "this processor lacks " << nameOf(precision.oldestFamily);
    const TestAudioFiles files;
    auto samples = spokenSamples("The quick brown fox jumps over the lazy dog.", files.folder());
    const auto pause = silence(1.5);
    samples.insert(samples.end(), pause.begin(), pause.end());
    const auto second = spokenSamples("She sells sea shells by the sea shore, at seven past eleven.", files.folder());
    samples.insert(samples.end(), second.begin(), second.end());

    const auto reference = transcribed(precision, newest, 2, samples);
    ASSERT_FALSE(reference.empty());
    for (const auto family : {precision.acrossFamilies ? precision.oldestFamily : newest, newest}) {
        for (const int threads : {1, 2}) {
            if (family == newest && threads == 2) continue;
            EXPECT_EQ(transcribed(precision, family, threads, samples), reference)
                << nameOf(family) << " on " << threads << " threads against " << nameOf(newest) << " on 2";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Precisions, SameBitsAtOnePrecision,
    ::testing::Values(PrecisionCase{"single", ProductPrecision::single, WeightPrecision::asStored, InstructionSet::avx2, true},
                      PrecisionCase{"int8", ProductPrecision::single, WeightPrecision::int8, InstructionSet::avx2, true},
                      PrecisionCase{"bfloat16", ProductPrecision::bfloat16, WeightPrecision::asStored,
                                    InstructionSet::avx512Bf16, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace RealModels
