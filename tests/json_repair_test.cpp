#include "json_repair.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillmore {
namespace {

TEST(RepairJsonText, LoneSurrogatesAndBrokenBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::string value;  // the "v" field after repair
  };
  const Case cases[] = {
      {R"({"v":"a\ud83d"})", "a\xEF\xBF\xBD"},                     // high half at the end
      {R"({"v":"\ud83dfim"})", "\xEF\xBF\xBD" "fim"},              // high half before text
      {R"({"v":"\ude00x"})", "\xEF\xBF\xBD" "x"},                  // low half alone
      {R"({"v":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},             // a whole pair stays
      {R"({"v":"\\ud83d"})", "\\ud83d"},                           // an escaped backslash, not an escape
      {"{\"v\":\"a\xED\xA0\xBD" "b\"}", "a\xEF\xBF\xBD" "b"},      // a surrogate encoded as bytes
      {"{\"v\":\"\xFF\xFE" "c\"}", "\xEF\xBF\xBD\xEF\xBF\xBD" "c"},  // bytes that are no UTF-8
      {"{\"v\":\"ação 😀\"}", "ação 😀"},                          // valid text untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto parsed = nlohmann::json::parse(repairJsonText(c.in), nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["v"], c.value);
  }
}

}  // namespace
}  // namespace quillmore
