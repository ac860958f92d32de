/*
 * Splits a line into words without copying: next_word returns views into the caller's buffer,
 * which must outlive them, and the other readers stop at the word's length because no terminator
 * need follow it.
 */
#include "engine/words.h"

#include <cstring>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

void trim_line_end(char* line) {
    std::size_t n = std::strlen(line);
    while (n > 0 && (is_blank(line[n - 1]) || line[n - 1] == '\r')) line[--n] = 0;
}

bool is_blank_line(const char* line) {
    while (is_blank(*line)) ++line;
    return *line == 0;
}

bool Word::is(const char* s) const {
    // The lengths are compared first, so "go" does not match "gox" or "g".
    return int(std::strlen(s)) == length && std::strncmp(text, s, std::size_t(length)) == 0;
}

Word next_word(const char*& p) {
    while (is_blank(*p)) ++p;
    Word w{p, 0};
    while (*p && !is_blank(*p)) ++p;
    w.length = int(p - w.text);
    return w;
}

long long parse_number(Word w) {
    const char* p = w.text;
    bool negative = false;
    int i = 0;
    if (i < w.length && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    long long v = 0;
    for (; i < w.length && p[i] >= '0' && p[i] <= '9'; ++i) {
        v = v * 10 + (p[i] - '0');
        // Clamping after each digit keeps the next step near 10^13 at most, so a digit string of
        // any length cannot overflow.
        if (v > NumberLimit) v = NumberLimit;
    }
    return negative ? -v : v;
}

bool is_number(Word w) {
    const char* p = w.text;
    int i = w.length > 0 && (p[0] == '-' || p[0] == '+') ? 1 : 0;
    // An empty word or a lone sign has no digits and is refused here, though parse_number reads
    // both as 0.
    if (i >= w.length) return false;
    for (; i < w.length; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}
