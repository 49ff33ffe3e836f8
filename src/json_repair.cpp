#include "json_repair.h"

#include <optional>

#include "text.h"

namespace quillmore {

namespace {

constexpr std::string_view kReplacement = "\\ufffd";

// The code unit of a "\uXXXX" escape at `pos`, if there is one.
std::optional<unsigned> escapeAt(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool isHigh(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string repairJsonText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\\') {
      auto unit = escapeAt(text, pos);
      if (!unit) {  // another escape: copy it whole, so "\\u" stays text
        out.append(text.substr(pos, 2));
        pos += 2;
        continue;
      }
      if (isHigh(*unit)) {
        auto next = escapeAt(text, pos + 6);
        if (next && isLow(*next)) {
          out.append(text.substr(pos, 12));
          pos += 12;
          continue;
        }
        // The escape that follows is left for the next round.
        out += kReplacement;
      } else if (isLow(*unit)) {
        out += kReplacement;
      } else {
        out.append(text.substr(pos, 6));
      }
      pos += 6;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++pos;
      continue;
    }
    std::size_t start = pos;
    auto cp = decodeUtf8(text, pos);
    // A sequence that decodes to a surrogate is replaced too, as is any sequence decodeUtf8
    // rejects.
    if (cp && !(*cp >= 0xD800 && *cp <= 0xDFFF)) {
      out.append(text.substr(start, pos - start));
    } else {
      // One replacement for the whole broken sequence.
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
      out += kReplacement;
    }
  }
  return out;
}

}  // namespace quillmore
