/*
 * Checks browserArgs, which turns a Config and a profile folder into Chromium's command line. The
 * result is a fixed set of 27 switches, then "--remote-debugging-port=0" and "about:blank".
 * Config.Headless adds --headless. ExtraFlags entries then add, replace or remove switches, while
 * values that are neither bool nor std::string make the whole call fail.
 */
#include "browser_switches.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmore {
namespace {

// Exact whole-string match, so switches with values must be compared in full.
bool has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

TEST(BrowserArgs, FixedSetEndsWithPortAndBlankPage) {
  Config config;
  auto args = browserArgs(config, "/perfis/navegador-123");
  ASSERT_TRUE(args.has_value());
  // With 27 set switches, the port switch lands at index 27 and the first page at 28.
  ASSERT_EQ(args->size(), 29u);  // 27 switches of the set, then the port and the first page
  EXPECT_EQ((*args)[27], "--remote-debugging-port=0");
  EXPECT_EQ((*args)[28], "about:blank");
  for (const char* expected :
       {"--no-first-run", "--enable-automation", "--disable-sync", "--window-size=1100,800",
        "--user-data-dir=/perfis/navegador-123", "--password-store=basic", "--force-color-profile=srgb",
        "--enable-features=NetworkService,NetworkServiceInProcess",
        "--disable-features=site-per-process,Translate,BlinkGenPropertyTrees,LocalNetworkAccessChecks,"
        "BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights,"
        "PrivateNetworkAccessRespectPreflightResults,DownloadBubble"}) {
    EXPECT_TRUE(has(*args, expected)) << expected;
  }
  EXPECT_FALSE(has(*args, "--headless"));
  EXPECT_FALSE(has(*args, "--hide-scrollbars"));
  // Every entry is a switch except the first page, so no stray positional argument slips in.
  for (const auto& arg : *args) EXPECT_TRUE(arg.starts_with("--") || arg == "about:blank") << arg;

  config.Headless = true;
  auto headless = browserArgs(config, "/p");
  ASSERT_TRUE(headless.has_value());
  EXPECT_TRUE(has(*headless, "--headless"));
  EXPECT_EQ(headless->back(), "about:blank");
}

TEST(BrowserArgs, ExtraFlagsAddReplaceAndRemoveSwitches) {
  Config config;
  config.Headless = true;
  config.ExtraFlags["no-sandbox"] = true;                      // added bare
  // false removes even the --headless added by Config.Headless, so ExtraFlags are applied after
  // the Headless setting.
  config.ExtraFlags["headless"] = false;                       // removed again
  config.ExtraFlags["mute-audio"] = false;                     // a switch of the set removed
  config.ExtraFlags["window-size"] = std::string("800,600");   // a value replaced
  config.ExtraFlags["lang"] = std::string("pt-BR");            // a new switch with a value
  auto args = browserArgs(config, "/p");
  ASSERT_TRUE(args.has_value());
  EXPECT_TRUE(has(*args, "--no-sandbox"));
  EXPECT_FALSE(has(*args, "--headless"));
  EXPECT_FALSE(has(*args, "--mute-audio"));
  EXPECT_TRUE(has(*args, "--window-size=800,600"));
  EXPECT_FALSE(has(*args, "--window-size=1100,800"));
  EXPECT_TRUE(has(*args, "--lang=pt-BR"));
  // A replaced value leaves exactly one --window-size, not the old one beside the new.
  EXPECT_EQ(std::count_if(args->begin(), args->end(), [](const std::string& a) { return a.starts_with("--window-size"); }),
            1);
  // Added switches still come before the port switch and the first page.
  EXPECT_EQ((*args)[args->size() - 2], "--remote-debugging-port=0");
  EXPECT_EQ(args->back(), "about:blank");
}

TEST(BrowserArgs, OtherKindsOfValueAreRefused) {
  // std::any("texto C") holds a const char*, not a std::string, so it is refused like the numbers
  // and the empty any.
  for (std::any value : {std::any(1), std::any(1.5), std::any("texto C"), std::any()}) {
    Config config;
    config.ExtraFlags["disable-gpu"] = value;
    auto args = browserArgs(config, "/p");
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error().text(), "invalid exec pool flag");
  }
}

}  // namespace
}  // namespace quillmore
