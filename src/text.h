// text.h: small UTF-8 text helpers shared by every module.
// Texts inside the program are UTF-8 std::string; the Windows layer converts
// to UTF-16 only at its calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmore {

// Decodes the code point at `pos`; advances `pos`. Nothing on an invalid
// sequence (then `pos` moves one byte).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);

void appendUtf8(std::string& out, char32_t codePoint);

bool isValidUtf8(std::string_view text);

// Unicode white space (ASCII blanks and controls \t..\r, U+0085, U+00A0, the
// U+2000 spaces and their kin).
bool isSpace(char32_t codePoint);

// `text` without white space at both ends.
std::string_view trimSpace(std::string_view text);

std::string asciiLower(std::string_view text);

// Reads bytes written in the Windows ANSI code page of Western Europe and the
// Americas (Windows-1252) as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

}  // namespace quillmore
