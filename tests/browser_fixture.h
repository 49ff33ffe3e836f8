// browser_fixture.h: a headless Chromium for the tests, started through the
// real switch builder with a fresh profile folder, and a look at the
// processes still running on a profile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devtools.h"
#include "test_dir.h"

namespace quillmore::testing {

inline constexpr const char* kChromium = "/usr/bin/chromium";

// The switches of the upload plus what this machine needs (root, no GPU, no network).
std::vector<std::string> chromiumArgs(const std::string& profileDir);

// A started, attached Chromium with its own profile folder.
struct TestBrowser {
  CancelSignal job;
  TestDir profile;
  std::unique_ptr<Browser> browser;

  // Starts Chromium; fails the calling test (ASSERT) when it cannot.
  void start();
  const Tab& tab() const { return browser->tab(); }
};

// A test suite that shares one Chromium: started before the suite's first
// test, ended (and checked gone) after its last.
class SharedBrowserSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  const Tab& tab() const { return shared_->tab(); }
  // Opens a page of tests/pages.
  void open(const std::string& page);

  static TestBrowser* shared_;
};

// How many processes have `marker` in their command line (this process excluded).
int processesWith(const std::string& marker);
// Waits up to 10 s for no process to carry `marker`; true when none is left.
bool noProcessesWith(const std::string& marker);

// file:// address of a page in tests/pages.
std::string pageUrl(const std::string& name);

}  // namespace quillmore::testing
