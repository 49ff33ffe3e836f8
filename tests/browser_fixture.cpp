/*
 * Provides a headless Chromium for the tests. chromiumArgs builds its switches through the real
 * browserArgs, adding bare flags for a machine without sandbox, GPU or network updates.
 * TestBrowser::start launches it into its own profile folder. SharedBrowserSuite holds one
 * TestBrowser in a static pointer from the suite's start to its end, and teardown polls /proc
 * until no process still carries the profile path.
 */
#include "browser_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "browser_switches.h"
#include "config.h"
#include "devtools_commands.h"

namespace quillmore::testing {

std::vector<std::string> chromiumArgs(const std::string& profileDir) {
  Config config;
  config.Headless = true;
  // Extra flags set to true are added as bare switches, so this turns into e.g. "--no-sandbox".
  for (const char* flag : {"no-sandbox", "disable-gpu", "disable-quic", "disable-component-update"}) {
    config.ExtraFlags[flag] = true;
  }
  auto args = browserArgs(config, profileDir);
  EXPECT_TRUE(args.has_value());
  // If the switches are refused, the failure is already recorded and an empty list is returned
  // instead.
  return args.value_or(std::vector<std::string>{});
}

void TestBrowser::start() {
  LaunchOptions options;
  options.program = kChromium;
  options.args = chromiumArgs(profile.path());
  auto started = Browser::Start(options, job);
  // ASSERT leaves start early with browser still null; SetUp then fails each test of the suite.
  ASSERT_TRUE(started.has_value()) << started.error().text();
  browser = std::move(*started);
}

TestBrowser* SharedBrowserSuite::shared_ = nullptr;

void SharedBrowserSuite::SetUpTestSuite() {
  shared_ = new TestBrowser;
  shared_->start();
}

void SharedBrowserSuite::TearDownTestSuite() {
  // The path is copied before the delete because deleting the TestBrowser ends its profile folder
  // along with the browser. Chromium's --user-data-dir switch carries that path, so it serves as
  // the marker.
  std::string profile = shared_->profile.path();
  delete shared_;
  shared_ = nullptr;
  EXPECT_TRUE(noProcessesWith(profile)) << "Chromium left running";
}

void SharedBrowserSuite::SetUp() { ASSERT_TRUE(shared_ && shared_->browser) << "Chromium did not start"; }

void SharedBrowserSuite::open(const std::string& page) {
  auto status = navigate(tab().withTimeout(std::chrono::seconds(20)), pageUrl(page));
  ASSERT_TRUE(status.has_value()) << status.error().text();
}

int processesWith(const std::string& marker) {
  int count = 0;
  std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    auto name = entry.path().filename().string();
    // Non-numeric entries such as "self" are not processes and are skipped, as is this test
    // process, whose own command line may hold the marker.
    if (name == self || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // cmdline holds the arguments separated by NUL bytes; the search runs over the raw bytes.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(marker) != std::string::npos) ++count;
  }
  return count;
}

bool noProcessesWith(const std::string& marker) {
  // 100 tries with 100 ms between them gives the roughly ten-second wait.
  for (int i = 0; i < 100; ++i) {
    if (processesWith(marker) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// QUILLMORE_TEST_PAGES is a build-time macro naming the pages folder.
std::string pageUrl(const std::string& name) { return std::string("file://") + QUILLMORE_TEST_PAGES + "/" + name; }

}  // namespace quillmore::testing
