/*
 * Shares ML objects between threads and checks that each caller gets its own result, then checks
 * on one thread which pool a model computes on. Threads report through atomics and latches, and
 * the test thread reads the results after the joins. The decoder test first predicts each window
 * alone, which gives the values the concurrent runs must reproduce.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"
#include "Platform/ML/Support/TemporaryModelFolder.hpp"

namespace Platform::ML {
namespace {

MultiArray scalar(std::int32_t value) { return MultiArray::from<std::int32_t>({1}, std::vector<std::int32_t>{value}); }

// Inputs for position 0 with nothing cached yet: the update mask is set to 1 at element 0 only,
// and padding is -10000 from 1 to 223, which leaves position 0 open. Elements not written here
// stay as the constructor made them.
FeatureMap firstStep(std::int32_t token, const MultiArray& encoderOutput) {
    MultiArray update({1, 224}, MultiArrayDataType::int32);
    MultiArray padding({1, 224}, MultiArrayDataType::float16);
    update.setValueAt(0, 1);
    for (std::int64_t i = 1; i < 224; ++i) padding.setValueAt(i, -10000.0);
    return {{"input_ids", scalar(token)},
            {"cache_length", scalar(0)},
            {"key_cache", MultiArray({1, 128, 1, 224}, MultiArrayDataType::float16)},
            {"value_cache", MultiArray({1, 128, 1, 224}, MultiArrayDataType::float16)},
            {"kv_cache_update_mask", update},
            {"encoder_output_embeds", encoderOutput},
            {"decoder_key_padding_mask", padding}};
}

MultiArray encoderOutput(float value) {
    MultiArray array({1, 64, 1, 1500}, MultiArrayDataType::float16);
    for (auto& element : array.mutableValues<Float16>()) element = static_cast<Float16>(value);
    return array;
}

// Workers decoding different windows with one shared decoder get what each would get alone.
TEST(ConcurrentPredictionTests, SharedDecoderServesSeveralThreads) {
    const Testing::TemporaryModelFolder folder;
    const auto decoder = Model::load(folder.model("TextDecoder"));
    const std::vector<MultiArray> windows{encoderOutput(0.5f), encoderOutput(-0.25f), encoderOutput(1.0f)};
    std::vector<MultiArray> alone;
    // Each window also gets its own token, 50258, 50259 and 50260, so logits mixed up between two
    // threads would not match this baseline.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        alone.push_back(decoder.predict(firstStep(50258 + static_cast<std::int32_t>(i), windows[i])).at("logits"));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int repeat = 0; repeat < 3; ++repeat) {
                const auto logits =
                    decoder.predict(firstStep(50258 + static_cast<std::int32_t>(i), windows[i])).at("logits");
                // Compares bytes, so even a last-bit difference counts; three threads with three
                // repeats give at most 9.
                if (std::memcmp(logits.data(), alone[i].data(), logits.byteCount()) != 0) ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Windows decoded at once each derive their own projections: one window's computation holds up
// neither another window nor more than one computation of its own.
TEST(ConcurrentPredictionTests, DerivedValuesOfOneArrayDoNotHoldUpAnother) {
    const MultiArray slowWindow({4}, MultiArrayDataType::float16);
    const MultiArray otherWindow({4}, MultiArrayDataType::float16);
    std::latch started(1), release(1);
    std::atomic<int> computations{0};
    const auto slow = [&] {
        ++computations;
        started.count_down();
        release.wait();
        return 1;
    };
    std::shared_ptr<const int> first, second;
    std::thread computing([&] { first = slowWindow.derived<int>(1, slow); });
    started.wait();
    std::thread waiting([&] { second = slowWindow.derived<int>(1, slow); });
    // Asked while slowWindow's computation is still blocked on release. If one lock covered both
    // arrays during a computation, this call would not return and the test would hang rather than
    // fail.
    EXPECT_EQ(*otherWindow.derived<int>(1, [] { return 2; }), 2);
    release.count_down();
    computing.join();
    waiting.join();
    // Compares pointers, not values: both callers must hold the same object, whether the second
    // asked before or after the computation ended.
    EXPECT_EQ(first, second);
    EXPECT_EQ(computations.load(), 1);
}

// Three callers each run 20 loops of 64 parts on one pool of two workers. Each caller counts in
// its own row, so a part skipped, run twice or given to another caller's body leaves a count other
// than 20.
TEST(ConcurrentPredictionTests, WorkerPoolRunsEveryPartOnceFromConcurrentCallers) {
    Primitives::WorkerPool pool(2);
    constexpr std::int64_t parts = 64;
    std::vector<std::thread> callers;
    std::vector<std::vector<std::atomic<int>>> counts(3);
    for (auto& count : counts) count = std::vector<std::atomic<int>>(parts);
    for (std::size_t c = 0; c < counts.size(); ++c) {
        callers.emplace_back([&, c] {
            for (int repeat = 0; repeat < 20; ++repeat) pool.parallelFor(parts, [&](std::int64_t part) { ++counts[c][part]; });
        });
    }
    for (auto& caller : callers) caller.join();
    for (const auto& count : counts) {
        for (const auto& part : count) EXPECT_EQ(part.load(), 20);
    }
}

// A model computes on the pool of its configuration, whichever thread asks and whatever that thread's
// own pool is.
TEST(ConcurrentPredictionTests, AModelPredictsOnItsOwnersPool) {
    const auto owners = std::make_shared<Primitives::WorkerPool>(2);
    ModelConfiguration configuration;
    configuration.workers = owners;
    std::atomic<Primitives::WorkerPool*> seen{nullptr};
    const Model model(ModelDescription{}, [&](const FeatureMap&) {
        seen = &Primitives::WorkerPool::current();
        return FeatureMap{};
    }, configuration);
    Primitives::WorkerPool callers(0);
    // Makes this thread's current pool differ from the model's, so a model that used the asking
    // thread's pool would record callers, not owners.
    const Primitives::WorkerPool::Scope scope(&callers);
    model.predict({});
    EXPECT_EQ(seen.load(), owners.get());
    // Cleared so that the batch check cannot pass on the pointer left by the single prediction.
    seen = nullptr;
    model.predictions(std::vector<FeatureMap>(2));
    EXPECT_EQ(seen.load(), owners.get());
    EXPECT_EQ(&Primitives::WorkerPool::current(), &callers);
}

}  // namespace
}  // namespace Platform::ML
