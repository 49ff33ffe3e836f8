#include "quote.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(QuoteLiteral, EscapesWhatCouldChangeTheLiteral) {
  const struct {
    std::string text;
    const char* literal;
  } cases[] = {
      {"", R"("")"},
      {"Padaria São João", R"("Padaria São João")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"linha\nnova\r\ttab", R"("linha\nnova\r\ttab")"},
      {std::string("nul\0bell\a", 9), R"("nul\x00bell\x07")"},
      {"del\x7f", R"("del\x7f")"},
      {"sep\u2028par\u2029", R"("sep\u2028par\u2029")"},
      {"nbsp\u00a0shy\u00ad", R"("nbsp\u00a0shy\u00ad")"},
      {"zw\u200bbom\ufeff", R"("zw\u200bbom\ufeff")"},
      {"</script>", R"("<\/script>")"},
      {"a/b", R"("a/b")"},
      {"emoji 😀", R"("emoji 😀")"},
      {"private \U000F0000", R"("private \udb80\udc00")"},
      {"bad \xff\xe3", R"("bad \xff\xe3")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteLiteral(c.text), c.literal) << c.text;
}

}  // namespace
}  // namespace quillmore
