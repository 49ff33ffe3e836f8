#include "console_text.h"

#include <gtest/gtest.h>

#include "text.h"

namespace quillmore {
namespace {

// With no code page to try: UTF-8 as it is, anything else repaired.
TEST(ConsoleText, ValidUtf8IsKeptInvalidBytesBecomeReplacementCharacters) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"gbak: ERROR: I/O error\r\n", "gbak: ERROR: I/O error\r\n"},
      {"n\xC3\xA3o foi poss\xC3\xADvel", "não foi possível"},
      {"n\xC6o", "n\uFFFDo"},                  // a one-byte page's ã
      {"\xE3\x81", "\uFFFD\uFFFD"},            // a sequence cut short
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong slash
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a lone surrogate
      {std::string("a\0b\xFF", 4), std::string("a\0b\uFFFD", 6)},
  };
  for (const auto& c : cases) {
    std::string text = consoleTextToUtf8(c.bytes, {});
    EXPECT_EQ(text, c.text) << c.bytes;
    EXPECT_TRUE(isValidUtf8(text));
  }
}

}  // namespace
}  // namespace quillmore
