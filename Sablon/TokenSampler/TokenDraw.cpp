#include "Sablon/TokenSampler/TokenDraw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <vector>

#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Primitives/VectorMath.hpp"
#include "Sablon/LogitsFilters/LogitsValues.hpp"

namespace Sablon {

using Platform::ML::Float16;

namespace {

// Scores of the step. Half-precision logits (a caller's model) are scaled by the half-precision
// reciprocal of the temperature, each product rounded to half as the half-precision scaling does; the
// engine's single-precision logits are divided by the temperature, as the published sampling does. At
// temperature 0 the engine's logits are the scores as they are, with no copy.
std::span<const float> scaledScores(const Platform::ML::MultiArray& logits, Float16 temperature,
                                    std::vector<float>& scores) {
    const auto values = singlePrecisionLogits(logits, scores);
    if (temperature == Float16(0)) return values;
    if (!isHalfPrecision(logits)) {
        scores.assign(values.begin(), values.end());
        const auto divisor = static_cast<float>(temperature);
        for (auto& score : scores) score /= divisor;
        return scores;
    }
    const auto count = static_cast<std::int64_t>(scores.size());
    // A product of two halves is exact in single precision, so rounding it once gives the half product.
    const auto reciprocal = static_cast<float>(static_cast<Float16>(1.0f / static_cast<float>(temperature)));
    for (auto& score : scores) score *= reciprocal;
    thread_local std::vector<Float16> rounded;
    rounded.resize(scores.size());
    Platform::ML::Primitives::narrow(scores.data(), rounded.data(), count);
    Platform::ML::Primitives::widen(rounded.data(), scores.data(), count);
    return scores;
}

std::int64_t topKChoice(const std::vector<float>& probabilities, std::int64_t topK, const UniformSource& uniform) {
    const auto count = static_cast<std::int64_t>(probabilities.size());
    const std::int64_t k = std::clamp<std::int64_t>(topK, 1, count);
    thread_local std::vector<std::int64_t> order;
    order.resize(probabilities.size());
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + k, order.end(), [&](std::int64_t left, std::int64_t right) {
        return probabilities[left] > probabilities[right] || (probabilities[left] == probabilities[right] && left < right);
    });
    float total = 0;
    for (std::int64_t j = 0; j < k; ++j) total += probabilities[order[j]];
    const float threshold = uniform(total);
    float running = 0;
    for (std::int64_t j = 0; j < k; ++j) {
        running += probabilities[order[j]];
        if (running > threshold) return order[j];
    }
    return order[0];
}

// The softmax's numerators e^(score - max) and their sum, summed in token order: a token's
// probability is its numerator over the sum, divided only for the tokens asked about. Nothing when
// every score is −infinity (or one is NaN).
struct Exponentials {
    std::int64_t largest = 0;  // the position of the first largest score
    float sum = 0;

    float logProbability(const std::vector<float>& numerators, std::int64_t token) const {
        return std::log(numerators[static_cast<std::size_t>(token)] / sum);
    }
};

std::optional<Exponentials> exponentialsOf(std::span<const float> scores, std::vector<float>& numerators) {
    if (scores.empty()) return std::nullopt;
    const auto largest = std::max_element(scores.begin(), scores.end());
    const float maximum = *largest;
    if (std::isnan(maximum) || maximum == -std::numeric_limits<float>::infinity()) return std::nullopt;
    numerators.resize(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) numerators[i] = scores[i] - maximum;
    Platform::ML::Primitives::exponential(numerators.data(), numerators.data(),
                                          static_cast<std::int64_t>(numerators.size()));
    return Exponentials{largest - scores.begin(), std::accumulate(numerators.begin(), numerators.end(), 0.0f)};
}

// The tokens of the `count` highest scores, highest first and equal ones by token, in one pass: a
// search asks for a handful of the vocabulary's fifty thousand at every step of every sequence.
// Suppressed tokens (−infinity) are never among them.
std::vector<std::int64_t> highestScores(std::span<const float> scores, std::size_t count) {
    std::vector<std::int64_t> best;
    if (count == 0) return best;
    best.reserve(count + 1);
    const auto before = [&](std::int64_t left, std::int64_t right) {
        const auto l = static_cast<std::size_t>(left);
        const auto r = static_cast<std::size_t>(right);
        return scores[l] > scores[r] || (scores[l] == scores[r] && left < right);
    };
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const auto token = static_cast<std::int64_t>(i);
        if (scores[i] == -std::numeric_limits<float>::infinity()) continue;
        if (best.size() == count && !before(token, best.back())) continue;
        best.insert(std::upper_bound(best.begin(), best.end(), token, before), token);
        if (best.size() > count) best.pop_back();
    }
    return best;
}

}  // namespace

std::optional<DrawnToken> drawToken(const Platform::ML::MultiArray& logits, Float16 temperature, std::int64_t topK,
                                    const UniformSource& uniform) {
    thread_local std::vector<float> scores;
    thread_local std::vector<float> numerators;
    const auto scaled = scaledScores(logits, temperature, scores);
    const auto exponentials = exponentialsOf(scaled, numerators);
    if (!exponentials) return std::nullopt;
    if (temperature == Float16(0)) {
        return DrawnToken{exponentials->largest, exponentials->logProbability(numerators, exponentials->largest)};
    }
    thread_local std::vector<float> probabilities;
    probabilities.resize(numerators.size());
    for (std::size_t i = 0; i < numerators.size(); ++i) probabilities[i] = numerators[i] / exponentials->sum;
    const std::int64_t token = topKChoice(probabilities, topK, uniform);
    return DrawnToken{token, std::log(probabilities[static_cast<std::size_t>(token)])};
}

std::vector<DrawnToken> mostProbableTokens(const Platform::ML::MultiArray& logits, std::int64_t count) {
    thread_local std::vector<float> scores;
    thread_local std::vector<float> numerators;
    const auto scaled = scaledScores(logits, Float16(0), scores);
    const auto exponentials = exponentialsOf(scaled, numerators);
    if (!exponentials) return {};
    std::vector<DrawnToken> tokens;
    for (const auto token : highestScores(scaled, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)))) {
        tokens.push_back({token, exponentials->logProbability(numerators, token)});
    }
    return tokens;
}

float systemUniform(float upperBound) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<float>(0.0f, upperBound)(generator);
}

}  // namespace Sablon
