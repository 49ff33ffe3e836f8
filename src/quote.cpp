/*
 * Turns text into a double-quoted literal by decoding it one UTF-8 code point at a time. Each code
 * point first meets the fixed escapes for the quote, the backslash, the usual control letters and
 * a slash after '<'. The rest go through isPrintable, which decides whether the original bytes are
 * copied or an escape is written.
 */
#include "quote.h"

#include <fmt/format.h>

#include "text.h"

namespace quillmore {

bool isPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return false;  // controls, NBSP
  if (c < 0x7F) return true;
  if (c == 0xAD) return false;                                // soft hyphen
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F) return false;
  if (c == 0x1680 || c == 0x180E) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;  // spaces, zero-width, marks
  if (c >= 0x2028 && c <= 0x202F) return false;  // line/paragraph separators, bidi
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c == 0x3000 || c == 0xFEFF) return false;
  if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates, private use
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;  // noncharacters
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  if ((c & 0xFFFE) == 0xFFFE) return false;      // U+xFFFE, U+xFFFF
  if (c == 0x110BD || c == 0x110CD || (c >= 0x1D173 && c <= 0x1D17A)) return false;
  if (c >= 0xE0000 && c <= 0xE007F) return false;  // tags
  if (c >= 0xF0000) return false;                  // private use planes
  return c <= 0x10FFFF;
}

std::string quoteLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    auto cp = decodeUtf8(text, pos);
    if (!cp) {
      // A byte that does not start valid UTF-8 is written on its own in lower-case hex, so byte
      // 0xFF becomes \xff.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
      continue;
    }
    char32_t c = *cp;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      // out always holds at least the opening quote, so back() has a character to read; "</b>"
      // comes out as <\/b>, while "a/b" keeps its slash.
      case '/':
        // "</script>" must not close an inline script element.
        out += (!out.empty() && out.back() == '<') ? "\\/" : "/";
        continue;
      default: break;
    }
    if (isPrintable(c)) {
      // Copies the code point's original bytes rather than encoding it again.
      out.append(text.substr(start, pos - start));
    } else if (c < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      char32_t v = c - 0x10000;
      out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    }
  }
  out += '"';
  return out;
}

}  // namespace quillmore
