/*
 * Describes one model input or output by name, type and, where fixed, array shape and element
 * type. The defaulted comparisons cover all members, so two descriptions are equal only when their
 * constraints agree too.
 */
#pragma once

#include <optional>
#include <string>

#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML {

enum class FeatureType { multiArray, int64, float64, string };

struct MultiArrayConstraint {
    // Dimension order counts: {1, 80} and {80, 1} are different shapes.
    MultiArray::Shape shape;
    MultiArrayDataType dataType = MultiArrayDataType::float32;

    friend bool operator==(const MultiArrayConstraint&, const MultiArrayConstraint&) = default;
};

struct FeatureDescription {
    std::string name;
    FeatureType type = FeatureType::multiArray;
    // Present for multi-array features whose shape and element type are fixed.
    std::optional<MultiArrayConstraint> multiArrayConstraint;

    friend bool operator==(const FeatureDescription&, const FeatureDescription&) = default;
};

}  // namespace Platform::ML
