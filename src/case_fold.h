// case_fold.h: comparing names without regard to letter case, by Unicode
// simple case folding (one code point to one code point). Covers ASCII,
// Latin-1, Latin Extended-A, basic Greek and Cyrillic, and the Kelvin and
// Angstrom signs. Pure functions.
#pragma once

#include <string_view>

namespace quillmore {

// The simple case folding of one code point (the lower-case form for the
// scripts covered); other code points come back unchanged.
char32_t foldCase(char32_t codePoint);

// Whether two UTF-8 texts are equal under simple case folding. Bytes that are
// not valid UTF-8 must match exactly.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace quillmore
