// The browser's start through Browser::Start, with the fake gbak in the
// browser's place reporting how it was started.
#include <gtest/gtest.h>

#include "cancel.h"
#include "devtools.h"
#include "fake_gbak.h"
#include "run_gbak.h"

namespace quillmore {
namespace {

// Chrome takes the show state of its first window from the start-up info:
// the browser must be started as a normal windowed program, at normal
// priority, while gbak stays hidden and below normal.
TEST(BrowserStartWindows, BrowserStartsShownGbakHidden) {
  LaunchOptions options;
  options.program = testing::fakeGbakPath();
  // It ends without an endpoint line, so its whole output is in the error.
  options.args = {"startinfo", "startflags"};
  auto browser = Browser::Start(options, CancelSignal());
  ASSERT_FALSE(browser);
  EXPECT_EQ(browser.error().text(),
            "chrome failed to start:\nwindow=shown priority=normal\n"
            "useshowwindow=no console=none\n");

  auto gbak = runGbak(CancelSignal(), testing::fakeGbakPath(),
                      {"startinfo", "startflags", "out", "error"});
  ASSERT_FALSE(gbak);
  EXPECT_EQ(gbak.error().text(),
            "window=hidden priority=below-normal\nuseshowwindow=yes show=0 console=none\nerror");
}

}  // namespace
}  // namespace quillmore
