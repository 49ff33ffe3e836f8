#include "click_upload.h"

#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "devtools_commands.h"

namespace quillmore {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

class ClickUpload : public testing::SharedBrowserSuite {
 protected:
  json clicks() {
    auto value = evaluate(tab().withTimeout(5s), "window.clicks");
    EXPECT_TRUE(value.has_value());
    return value.value_or(json());
  }

};

// A real mouse click (isTrusted) on a button below the first screen, also
// when the button is shown only a while after the load.
TEST_F(ClickUpload, MouseClickOnceTheButtonIsShown) {
  for (const char* page : {"click_shown.html", "click_shown.html?1500"}) {
    SCOPED_TRACE(page);
    open(page);
    auto status = clickUpload(tab());
    ASSERT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(clicks(), json::array({true}));
  }
}

// The first button has no layout box: the mouse stage runs out its 15
// seconds, and the script click presses the second button.
TEST_F(ClickUpload, ScriptClickWhenOnlyALaterButtonIsDisplayed) {
  open("click_undisplayed.html");
  auto started = Clock::now();
  auto status = clickUpload(tab());
  auto took = Clock::now() - started;
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(clicks(), json::array({"second:false"}));
  EXPECT_GE(took, 15s);
}

// With no displayed button at all the mouse stage's deadline error comes back.
TEST_F(ClickUpload, FailsWithTheMouseStageErrorWhenNothingIsDisplayed) {
  open("click_undisplayed.html?only");
  auto status = clickUpload(tab());
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().isDeadlineExceeded());
  EXPECT_EQ(status.error().text(), "context deadline exceeded");
  EXPECT_EQ(clicks(), json::array());
}

TEST_F(ClickUpload, CancelledTabFailsAtOnce) {
  open("click_shown.html");
  CancelSignal job = tab().signal().child();
  job.fire();
  auto started = Clock::now();
  auto status = clickUpload(tab().withSignal(job));
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().isCanceled());
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_EQ(clicks(), json::array());
}

}  // namespace
}  // namespace quillmore
