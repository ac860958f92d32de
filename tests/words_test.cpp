// The command-line words and numbers every UCI command reads.
#include "engine/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects words until next_word returns an empty one, which converts to false and ends the loop.
// Each word is copied by its length, since it points into the line and need not end in a zero
// byte.
std::vector<std::string> words_of(const char* line) {
    std::vector<std::string> out;
    for (const char* p = line; const Word w = next_word(p);) out.emplace_back(w.text, w.length);
    return out;
}

TEST(Words, SplitAtRunsOfSpacesAndTabs) {
    EXPECT_EQ(words_of("go  depth\t3 "), (std::vector<std::string>{"go", "depth", "3"}));
    EXPECT_TRUE(words_of(" \t ").empty());
    const char* p = "a";
    next_word(p);
    EXPECT_FALSE(next_word(p));  // at the end: an empty word, and it stays there
    EXPECT_EQ(*p, 0);
    // is() must match the whole word, not a prefix, so "movesx" is not "moves".
    const char* q = "moves movesx";
    EXPECT_TRUE(next_word(q).is("moves"));
    EXPECT_FALSE(next_word(q).is("moves"));
}

// parse_number keeps the digits read so far ("12ab" gives 12), while is_number demands that the
// whole word be a number with at least one digit. A value too large still counts as a number and
// is held at NumberLimit.
TEST(Words, NumbersSaturateAndStopAtTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        long long value;
        bool number;
    } cases[] = {
        {"42", 42, true},
        {"+7", 7, true},
        {"-15", -15, true},
        {"12ab", 12, false},
        {"abc", 0, false},
        {"-", 0, false},
        {"", 0, false},
        {"99999999999999999999", NumberLimit, true},
        {"-99999999999999999999", -NumberLimit, true},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        const Word w = next_word(p);
        EXPECT_EQ(parse_number(w), c.value) << c.text;
        EXPECT_EQ(is_number(w), c.number) << c.text;
    }
}

}  // namespace
