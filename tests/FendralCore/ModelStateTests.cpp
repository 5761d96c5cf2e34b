/*
 * Pins the display text and the busy flag of the model states in one table.
 */
#include <gtest/gtest.h>

#include "FendralCore/Models/ModelState.hpp"

using FendralCore::ModelState;

TEST(ModelState, DescriptionsAndBusyStates) {
    struct Case {
        ModelState state;
        std::string_view description;
        bool busy;
    };
    // Busy states are those with work under way: unloading, loading, prewarming and downloading.
    // Prewarming is shown as "Specializing" and prewarmed as "Specialized", so the text cannot be
    // derived from the enumerator name.
    const Case cases[] = {
        {ModelState::unloading, "Unloading", true},   {ModelState::unloaded, "Unloaded", false},
        {ModelState::loading, "Loading", true},       {ModelState::loaded, "Loaded", false},
        {ModelState::prewarming, "Specializing", true}, {ModelState::prewarmed, "Specialized", false},
        {ModelState::downloading, "Downloading", true}, {ModelState::downloaded, "Downloaded", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(description(testCase.state), testCase.description);
        EXPECT_EQ(isBusy(testCase.state), testCase.busy) << testCase.description;
    }
}
