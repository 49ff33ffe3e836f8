#include "console_text.h"

#include "text.h"

namespace quillmore {

// UTF-8 comes first: plain ASCII reads the same in every page, a program
// that already writes UTF-8 must not be read twice, and text in a one-byte
// page is seldom valid UTF-8 by chance (an accented letter would have to be
// followed by one of the page's 0x80..0xBF characters every time).
std::string consoleTextToUtf8(std::string_view bytes, const std::vector<unsigned>& codePages) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  for (unsigned page : codePages) {
    if (auto text = decodeCodePage(bytes, page)) return *text;
  }
  std::string repaired;
  repaired.reserve(bytes.size() + 16);
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto cp = decodeUtf8(bytes, pos);
    appendUtf8(repaired, cp ? *cp : U'\uFFFD');
  }
  return repaired;
}

std::string consoleTextToUtf8(std::string_view bytes) {
  return consoleTextToUtf8(bytes, consoleCodePages());
}

}  // namespace quillmore
