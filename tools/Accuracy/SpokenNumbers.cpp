/*
 * Rewrites spelled-out numbers as digits in two passes over a list of words. The first,
 * spelledNumbersAsDigits, classifies each word and feeds number words to a NumberReader, which
 * holds at most one unfinished number and writes it to the shared output when a word cannot
 * continue it. The second, unitsJoined, attaches percent and currency words to the digits, so it
 * has to run after the first. Words are matched exactly and in lower case, so the input must
 * already be folded and split.
 */
#include "tools/Accuracy/SpokenNumbers.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace tools::Accuracy {

namespace {

// Sorts number words by what may follow them. "ten" is among the Teens because, unlike "twenty",
// it takes no ones after it: "ten five" is two numbers.
enum class Kind { Ones, Teens, Tens, Hundred, Multiplier };

struct NumberWord {
    Kind kind;
    std::uint64_t value;
};

std::optional<NumberWord> numberWord(std::string_view word) {
    static const std::map<std::string_view, NumberWord> words = {
        {"zero", {Kind::Ones, 0}},        {"one", {Kind::Ones, 1}},           {"two", {Kind::Ones, 2}},
        {"three", {Kind::Ones, 3}},       {"four", {Kind::Ones, 4}},          {"five", {Kind::Ones, 5}},
        {"six", {Kind::Ones, 6}},         {"seven", {Kind::Ones, 7}},         {"eight", {Kind::Ones, 8}},
        {"nine", {Kind::Ones, 9}},        {"ten", {Kind::Teens, 10}},         {"eleven", {Kind::Teens, 11}},
        {"twelve", {Kind::Teens, 12}},    {"thirteen", {Kind::Teens, 13}},    {"fourteen", {Kind::Teens, 14}},
        {"fifteen", {Kind::Teens, 15}},   {"sixteen", {Kind::Teens, 16}},     {"seventeen", {Kind::Teens, 17}},
        {"eighteen", {Kind::Teens, 18}},  {"nineteen", {Kind::Teens, 19}},    {"twenty", {Kind::Tens, 20}},
        {"thirty", {Kind::Tens, 30}},     {"forty", {Kind::Tens, 40}},        {"fifty", {Kind::Tens, 50}},
        {"sixty", {Kind::Tens, 60}},      {"seventy", {Kind::Tens, 70}},      {"eighty", {Kind::Tens, 80}},
        {"ninety", {Kind::Tens, 90}},     {"hundred", {Kind::Hundred, 100}},  {"thousand", {Kind::Multiplier, 1'000}},
        {"million", {Kind::Multiplier, 1'000'000}},  {"billion", {Kind::Multiplier, 1'000'000'000}},
        {"trillion", {Kind::Multiplier, 1'000'000'000'000}},
    };
    const auto found = words.find(word);
    if (found == words.end()) return std::nullopt;
    return found->second;
}

// The cardinal an ordinal word stands for: "first" -> "one", "twentieth" -> "twenty".
std::optional<std::string> cardinalOfOrdinal(std::string_view word) {
    static const std::map<std::string_view, std::string_view> irregular = {
        {"first", "one"}, {"second", "two"}, {"third", "three"}, {"fifth", "five"},
        {"eighth", "eight"}, {"ninth", "nine"}, {"twelfth", "twelve"},
    };
    // These come first because cutting off "th" gives no number word for them: "fifth" would leave
    // "fif" and "ninth" would leave "nin".
    if (const auto found = irregular.find(word); found != irregular.end()) return std::string(found->second);
    if (word.ends_with("ieth")) {
        auto stem = std::string(word.substr(0, word.size() - 4)) + "y";
        // The stem counts only if it is a number word, which is what keeps "with" or "month" from
        // being taken for ordinals.
        if (numberWord(stem)) return stem;
    }
    if (word.ends_with("th")) {
        auto stem = std::string(word.substr(0, word.size() - 2));
        if (numberWord(stem)) return stem;
    }
    return std::nullopt;
}

std::string ordinalSuffix(std::uint64_t value) {
    // 11, 12 and 13 take "th" in every hundred, so 111 is "111th" while 121 is "121st".
    if (value % 100 >= 11 && value % 100 <= 13) return "th";
    switch (value % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// A number word, or the cardinal of an ordinal one.
std::optional<NumberWord> numberWordOrOrdinal(std::string_view word) {
    if (const auto cardinal = cardinalOfOrdinal(word)) return numberWord(*cardinal);
    return numberWord(word);
}

bool isDigitWord(std::string_view word) {
    const auto spoken = numberWord(word);
    return spoken && spoken->kind == Kind::Ones;
}

// Reads spelled-out numbers word by word, writing each one as digits once it can grow no further.
class NumberReader {
public:
    explicit NumberReader(std::vector<std::string>& out) : out_(out) {}

    bool reading() const { return reading_; }

    // Adds a number word, first ending the number read so far when the word cannot continue it.
    void add(NumberWord word) {
        // "two hundred five thousand six" goes through group_ 2, 200 and 205, then total_ 205000
        // with group_ 0, then group_ 6, and is written as 205006.
        if (reading_ && !continues(word)) finish();
        if (!reading_) {
            start(word);
            return;
        }
        // Has to come before the switch, which would add the two: "nineteen ninety" is 19 * 100 +
        // 90 = 1990, not 109. A following "five" is then added as usual and gives 1995.
        if (isYearPair(word)) {
            group_ = group_ * 100 + word.value;
            last_ = word.kind;
            year_ = true;
            return;
        }
        switch (word.kind) {
        case Kind::Ones:
        case Kind::Teens:
        case Kind::Tens: group_ += word.value; break;
        case Kind::Hundred: group_ *= 100; break;
        case Kind::Multiplier:
            // Cannot overflow: group_ stays below 10000 here and each multiplier must be smaller
            // than the last, so the sum stays near 10^16 at most.
            total_ += group_ * word.value;
            group_ = 0;
            multiplier_ = word.value;
            break;
        }
        last_ = word.kind;
    }

    // Only a word between a hundred or a multiplier and more of the number: "one hundred and five".
    bool joinsWith(NumberWord next) const {
        // In "five and six" the last word was no scale, so "and" stays a word between two numbers.
        return reading_ && (last_ == Kind::Hundred || last_ == Kind::Multiplier) && next.kind != Kind::Multiplier &&
               next.kind != Kind::Hundred;
    }

    void finish(std::string_view suffix = "") {
        // Does nothing when no number is open, so callers need not ask first.
        if (!reading_) return;
        out_.push_back(std::to_string(total_ + group_) + std::string(suffix));
        // The other fields keep their old values until start() sets them again.
        reading_ = false;
    }

    void finishAsOrdinal() { finish(ordinalSuffix(total_ + group_)); }

    void finishWithDecimals(std::string_view digits) {
        // The digits come as text, so leading zeros last: "three point zero five" gives "3.05".
        std::string decimals(1, '.');
        decimals += digits;
        finish(decimals);
    }

private:
    void start(NumberWord word) {
        reading_ = true;
        year_ = false;
        // A multiplier with nothing before it counts as one of itself, so a lone "million" is
        // 1000000. The limit starts at the largest value so that the first multiplier after an
        // ordinary number is accepted, whatever its size.
        total_ = word.kind == Kind::Multiplier ? word.value : 0;
        group_ = word.kind == Kind::Multiplier ? 0 : word.value;
        multiplier_ = word.kind == Kind::Multiplier ? word.value : std::numeric_limits<std::uint64_t>::max();
        last_ = word.kind;
    }

    // "nineteen ninety", "twenty twenty": two numbers below a hundred said one after the other.
    bool isYearPair(NumberWord word) const {
        // The first half must be 10 to 99, so "five twenty" stays two numbers, and year_ stops a
        // third pair from being attached.
        return !year_ && total_ == 0 && group_ >= 10 && group_ < 100 && last_ != Kind::Hundred &&
               last_ != Kind::Multiplier && (word.kind == Kind::Teens || word.kind == Kind::Tens);
    }

    bool continues(NumberWord word) const {
        if (isYearPair(word)) return true;
        const bool afterScale = last_ == Kind::Hundred || last_ == Kind::Multiplier;
        switch (word.kind) {
        case Kind::Ones: return afterScale || last_ == Kind::Tens;
        case Kind::Teens:
        case Kind::Tens: return afterScale;
        // Below 100 allows "nineteen hundred" as 1900 but makes a second "hundred" in a row start
        // a new number.
        case Kind::Hundred: return !year_ && group_ > 0 && group_ < 100 && last_ != Kind::Multiplier;
        // Multipliers must fall: "two million three hundred thousand" is 2300000, but in "two
        // thousand three million" the 2003 is finished first and "million" starts afresh.
        case Kind::Multiplier: return !year_ && group_ > 0 && word.value < multiplier_;
        }
        return false;
    }

    // Belongs to the caller, which adds ordinary words to the same list, so the list must outlive
    // the reader.
    std::vector<std::string>& out_;
    bool reading_ = false;
    bool year_ = false;
    // total_ holds the parts already multiplied, group_ the part still being built; the number is
    // always their sum.
    std::uint64_t total_ = 0;
    std::uint64_t group_ = 0;
    std::uint64_t multiplier_ = 0;
    Kind last_ = Kind::Ones;
};

std::vector<std::string> spelledNumbersAsDigits(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    NumberReader reader(out);
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto& word = words[index];
        const auto next = index + 1 < words.size() ? numberWordOrOrdinal(words[index + 1]) : std::nullopt;
        if (const auto cardinal = cardinalOfOrdinal(word)) {
            // Safe to dereference, as cardinalOfOrdinal returns only words that numberWord knows.
            // An ordinal also closes its number, so "twenty first" gives "21st" and nothing can be
            // added to it.
            reader.add(*numberWord(*cardinal));
            reader.finishAsOrdinal();
        } else if (const auto spoken = numberWord(word)) {
            reader.add(*spoken);
        } else if (word == "and" && next && reader.joinsWith(*next)) {
            // Drops the "and" but leaves the number open. As next also covers ordinals, "one
            // hundred and first" becomes "101st".
            continue;
        } else if (word == "point" && reader.reading() && index + 1 < words.size() && isDigitWord(words[index + 1])) {
            std::string digits;
            // Takes single digits only and moves index past them. In "three point ten" the "point"
            // remains a word, because "ten" is not a digit word.
            while (index + 1 < words.size() && isDigitWord(words[index + 1])) {
                digits += std::to_string(numberWord(words[++index])->value);
            }
            reader.finishWithDecimals(digits);
        } else {
            // The open number has to be written before the word, or the two would change places.
            reader.finish();
            out.push_back(word);
        }
    }
    // Writes a number that runs to the end of the text.
    reader.finish();
    return out;
}

// Needs digits on both sides of a single point: "3.5" passes, while ".5", "1.2.3", "21st" and "$5"
// do not and so never get a unit attached.
bool isNumberLiteral(std::string_view word) {
    const auto point = word.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (point == std::string_view::npos) return digits(word);
    return digits(word.substr(0, point)) && digits(word.substr(point + 1));
}

// "5 percent" -> "5%", "5 dollars" -> "$5".
std::vector<std::string> unitsJoined(const std::vector<std::string>& words) {
    static const std::map<std::string_view, std::string_view> currencies = {
        {"dollar", "$"}, {"dollars", "$"}, {"cent", "¢"},  {"cents", "¢"},
        {"pound", "£"},  {"pounds", "£"},  {"euro", "€"}, {"euros", "€"},
    };
    std::vector<std::string> out;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto& word = words[index];
        // Gives an empty view past the end, which matches no unit.
        const auto next = [&](std::size_t ahead) -> std::string_view {
            return index + ahead < words.size() ? std::string_view(words[index + ahead]) : std::string_view();
        };
        if (!isNumberLiteral(word)) {
            out.push_back(word);
        } else if (next(1) == "percent") {
            out.push_back(word + "%");
            index += 1;
        } else if (next(1) == "per" && next(2) == "cent") {
            out.push_back(word + "%");
            index += 2;
        } else if (const auto currency = currencies.find(next(1)); currency != currencies.end()) {
            // The sign goes in front even for cents, in the form a written "$5" or "¢5" already
            // has, so both spellings compare equal.
            out.push_back(std::string(currency->second) + word);
            index += 1;
        } else {
            out.push_back(word);
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> withNumbersAsDigits(const std::vector<std::string>& words) {
    return unitsJoined(spelledNumbersAsDigits(words));
}

}  // namespace tools::Accuracy
