/*
 * Checks three text helpers: trimming of Unicode white space, strict UTF-8 validation, and
 * conversion from Windows-1252 to UTF-8.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(TrimSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimSpace("  \t a b \r\n"), "a b");
  EXPECT_EQ(trimSpace("\u00a0\u3000x\u2003"), "x");
  EXPECT_EQ(trimSpace("é"), "é");
  // An invalid byte is not white space: it is kept while the spaces around it are trimmed.
  EXPECT_EQ(trimSpace(" \xff "), "\xff");
  EXPECT_EQ(trimSpace("   "), "");
}

TEST(IsValidUtf8, RejectsMalformedSequences) {
  EXPECT_TRUE(isValidUtf8("São João 😀"));
  EXPECT_FALSE(isValidUtf8("S\xe3o"));
  EXPECT_FALSE(isValidUtf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(isValidUtf8("\xe2\x82"));          // cut short
}

TEST(Windows1252ToUtf8, MapsTheCodePage) {
  // 0x80 maps to the euro sign; 0x81 has no mapping in the code page and becomes U+FFFD.
  EXPECT_EQ(windows1252ToUtf8("S\xe3o Jo\xe3o \x80 \x81"), "São João € \uFFFD");
}

}  // namespace
}  // namespace quillmore
