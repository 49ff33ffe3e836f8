// quote.h: a text as a double-quoted literal, for messages ("%q") and for
// values written into page scripts.
#pragma once

#include <string>
#include <string_view>

namespace quillmore {

// `text` between double quotes with the double quote, the backslash and every
// non-printing character escaped by backslashes, the way Go's %q does;
// printable characters, accented letters included, stay as they are.
// Escapes are chosen to read the same in JavaScript: \x07 rather than \a, and
// a surrogate pair of \u escapes above U+FFFF. A byte that is not UTF-8 is
// written as \xHH. The result never holds a line terminator or "</".
std::string quoteLiteral(std::string_view text);

// Whether the code point shows as a visible character or the ASCII blank.
bool isPrintable(char32_t codePoint);

}  // namespace quillmore
