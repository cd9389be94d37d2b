// Texts as the library keeps them: one form for names that differ only in
// blanks, and the order people expect of numbered names.
#pragma once

#include <cstddef>
#include <string>

// Leading and trailing white space removed and inner runs of it made one
// blank ("  The   Kinks " -> "The Kinks"). Tabs and line ends count as
// white space.
std::string tidy_text(const std::string& text);

// Compares without regard to ASCII case, runs of digits by their value
// ("track2" before "track10"): negative, 0 or positive.
int natural_compare(const std::string& a, const std::string& b);

// A count with its noun: "1 track", "2 tracks".
std::string count_of(size_t n, const char* one, const char* many);
