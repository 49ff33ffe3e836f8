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

// An overlay over the button would catch the mouse press: a dialog's accept
// button is pressed first and the button then gets a real click; otherwise
// the script click presses it. The covering dialog is logged once.
TEST_F(ClickUpload, AnOverlayDoesNotSwallowThePress) {
  struct Case {
    const char* page;
    json clicks;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"click_covered.html", json::array({"up:true"}),
       {"   janela sobre o botão Upload: Este site usa cookies. Mais opções OK", "   pressionado \"OK\" na janela"}},
      {"click_covered.html?decline", json::array({"up:false"}),
       {"   janela sobre o botão Upload: Este site usa cookies. Não aceitar Mais opções"}},
      {"click_covered.html?plain", json::array({"up:false"}), {"   janela sobre o botão Upload: div.cover"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    open(c.page);
    std::vector<std::string> lines;
    auto status = clickUpload(tab(), Logger([&](const std::string& line) { lines.push_back(line); }));
    ASSERT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(clicks(), c.clicks);
    EXPECT_EQ(lines, c.lines);
  }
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
