// The two jobs around the copy stage and the upload, with the real gbak and
// an upload that fails at once (no browser where the settings point), run
// from a relative path as an operator in a terminal would.
#include "jobs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "env_guard.h"
#include "firebird_db.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

// Runs the test from inside `folder`, and goes back afterwards.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) : saved_(fs::current_path()) {
    fs::current_path(toPath(folder));
  }
  ~CurrentFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// An old backup file left in a run folder by a killed run.
std::string leftover(const std::string& runFolder) {
  EXPECT_TRUE(createDirs(runFolder));
  std::string fbk = runFolder + "/EMPRESA.FBK";
  testing::writeFile(fbk, "resto");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(toPath(fbk), old);
  return fbk;
}

TEST(Jobs, KeptZipIsNamedByItsWholePathAndLeftoversAreTidiedFirst) {
  testing::TestDir dir;
  testing::EnvGuard env;
  env.set("XDG_DATA_HOME", dir / "perfis");
  ASSERT_TRUE(createDirs(dir / "loja/dados"));
  testing::makeSampleDatabase(dir / "loja/dados/EMPRESA.FDB");
  std::string work = fromPath(fs::canonical(toPath(dir.path())) / "loja/dados/Quillmore-Backups");
  std::string oldFbk = leftover(work + "/2025-03-07_14-05-09");

  Config config = DefaultConfig();
  config.GbakPath = "/usr/bin/gbak";
  config.BrowserPath = dir / "sem-navegador";
  std::vector<std::string> lines;
  Logger log([&](const std::string& line) { lines.push_back(line); });

  CurrentFolder inside(dir / "loja");
  FullJobResult full = RunFull(CancelSignal(), "dados/EMPRESA.FDB", log, config);
  ASSERT_FALSE(full.status);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "   removido resto de execução anterior: " + oldFbk);
  EXPECT_FALSE(fs::exists(toPath(oldFbk)));

  std::string zip = full.preservedZip;
  EXPECT_TRUE(toPath(zip).is_absolute()) << zip;
  EXPECT_TRUE(zip.starts_with(work + "/")) << zip;
  EXPECT_TRUE(fs::exists(toPath(zip))) << zip;
  const std::string& text = full.status.error().text();
  EXPECT_NE(text.find("\n\nO ZIP foi preservado em:\n" + zip + "\nUse \"Reenviar ZIP\""), std::string::npos)
      << text;

  // The resend, given the kept ZIP relative to the current folder.
  std::string runFolder = fromPath(toPath(zip).parent_path());
  std::string relative = fromPath(fs::relative(toPath(zip), fs::current_path()));
  ASSERT_FALSE(toPath(relative).is_absolute());
  std::string secondFbk = leftover(runFolder);
  fs::last_write_time(toPath(secondFbk), fs::file_time_type::clock::now());  // of this run: stays
  std::string olderFbk = leftover(work + "/2025-03-08_14-05-09");
  lines.clear();
  Status resent = RunResend(CancelSignal(), relative, log, config);
  ASSERT_FALSE(resent);
  EXPECT_TRUE(resent.error().text().ends_with("\n\nO ZIP continua em:\n" + zip)) << resent.error().text();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "   removido resto de execução anterior: " + olderFbk);
  EXPECT_TRUE(fs::exists(toPath(secondFbk)));
  EXPECT_TRUE(fs::exists(toPath(zip)));
}

}  // namespace
}  // namespace quillmore
