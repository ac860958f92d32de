// Words of a command line, and the numbers in them. Every command (uci,
// position, go, setoption, bench, perft, epd) reads its line with these, so
// that blanks, signs and overlong numbers mean the same everywhere.
#pragma once

// The lines the engine reads from outside, a command from standard input or
// a line of the epd file, are kept whole up to LineCapacity - 1 characters;
// a longer one is refused as a whole.
constexpr int LineCapacity = 65536;
// Drops the blanks and the carriage return of a Windows line end from the
// end of the line.
void trim_line_end(char* line);
// Whether the line holds nothing but blanks.
bool is_blank_line(const char* line);

// A run of characters other than spaces and tabs, pointing into the line.
struct Word {
    const char* text = nullptr;
    int length = 0;

    // The whole word is `s`.
    bool is(const char* s) const;
    explicit operator bool() const { return length > 0; }
};

// The first word at or after `p`; `p` moves past it. At the end of the line
// the word is empty and `p` stays at the end.
Word next_word(const char*& p);

// Decimal value of a word: an optional sign, then digits; reading stops at
// the first other character, and a word that does not start with a number
// reads as 0. Values saturate at +-10^12 instead of wrapping.
constexpr long long NumberLimit = 1000000000000LL;
long long parse_number(Word w);
// Whether the word is a decimal number: an optional sign and digits only.
bool is_number(Word w);
