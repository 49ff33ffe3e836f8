// The tidying of what interrupted runs left, on real folders whose times are
// set into the past.
#include "tidy_work_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "file_age.h"
#include "read_only_place.h"
#include "stamps.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRemoved = "   removido resto de execução anterior: ";
constexpr const char* kNotRemoved = "   não foi possível remover resto de execução anterior ";

void age(const std::string& path, std::chrono::hours by) { testing::makeOlder(path, by); }

// A file with some bytes, written `hoursAgo` hours ago.
std::string file(const std::string& path, int hoursAgo) {
  testing::writeFile(path, "dados");
  age(path, std::chrono::hours(hoursAgo));
  return path;
}

std::string folder(const std::string& path) {
  EXPECT_TRUE(createDirs(path)) << path;
  return path;
}

// A path as the log lines show it (on Windows with its own separators).
std::string shown(const std::string& path) { return fromPath(toPath(path).lexically_normal()); }

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(toPath(path), ec));
}

class TidyWorkFolderTest : public ::testing::Test {
 protected:
  std::vector<std::string> tidy() {
    std::vector<std::string> lines;
    tidyWorkFolder(root, profiles, Logger([&](const std::string& line) { lines.push_back(line); }));
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  testing::TestDir dir;
  std::string root = dir / "Quillmore-Backups";
  std::string profiles = dir / "CopiaQuillmore";
};

TEST_F(TidyWorkFolderTest, RemovesOldLeftoversAndKeepsEverythingElse) {
  struct Thing {
    std::string path;
    bool removed;
  };
  std::vector<Thing> things;
  auto expect = [&](std::string path, bool removed) { things.push_back({std::move(path), removed}); };

  // A run killed two days ago during the restore: both files go, then the folder.
  std::string killed = folder(root + "/2025-03-07_14-05-09");
  expect(file(killed + "/EMPRESA.FBK", 50), true);
  expect(file(killed + "/EMPRESA_COPIA.FDB", 49), true);
  expect(killed, true);
  // A failed upload kept its ZIP (and the screenshot): only the backup file goes.
  std::string kept = folder(root + "/2025-03-08_02-00-00");
  expect(file(kept + "/EMPRESA.fbk", 30), true);
  expect(file(kept + "/Halvorinde_Padaria_2025-03-08_02-00.zip", 30), false);
  expect(file(kept + "/falha-envio-2025-03-08_02-40-11.jpg", 30), false);
  expect(kept, false);
  // A half-written ZIP is never this tidying's business either.
  std::string half = folder(root + "/2025-03-09_03-00-00");
  expect(file(half + "/EMPRESA_COPIA_2025-03-09_03-00.zip", 40), false);
  expect(half, false);
  // An old run folder left empty goes.
  std::string empty = folder(root + "/2025-02-01_00-00-00");
  expect(empty, true);
  // A file being written now stays, even in an old run folder.
  std::string busy = folder(root + "/2025-03-10_01-00-00");
  expect(file(busy + "/EMPRESA_COPIA.FDB", 0), false);
  // Today's run folder stays whatever its files' times say.
  std::string today = folder(root + "/" + runStamp(localNow()));
  expect(file(today + "/EMPRESA.FBK", 48), false);
  expect(today, false);
  // Only run folders are looked into, and only real ones.
  expect(file(root + "/2025-03-06_10-00-00", 72), false);  // a file named like a run folder
  std::string other = folder(root + "/outra-pasta");
  expect(file(other + "/EMPRESA.FBK", 72), false);
  expect(file(root + "/log_2025-03-07.txt", 72), false);
  expect(file(root + "/EMPRESA.FBK", 72), false);
  // Other files in an old run folder stay.
  std::string odd = folder(root + "/2025-03-05_10-00-00");
  expect(file(odd + "/anotacoes.txt", 72), false);
  expect(file(odd + "/EMPRESA.FBK.txt", 72), false);
  expect(odd, false);

  // Browser profiles: old ones go, fresh ones and other names stay.
  std::string oldProfile = folder(profiles + "/navegador-123456789012");
  file(oldProfile + "/Local State", 30);
  folder(oldProfile + "/Default");
  age(oldProfile + "/Default", 30h);
  expect(oldProfile, true);
  std::string liveProfile = folder(profiles + "/navegador-42");
  expect(file(liveProfile + "/Local State", 0), false);
  std::string stirring = folder(profiles + "/navegador-77");
  expect(file(stirring + "/Cookies", 0), false);  // the folder is old, a file inside is not
  std::string named = folder(profiles + "/navegador-abc");
  expect(named, false);
  expect(file(profiles + "/navegador-555", 72), false);  // a file, not a profile
  expect(file(profiles + "/ultimo-banco.txt", 72), false);

  // Folders last: making their contents has renewed their times.
  for (const auto& f : {killed, kept, half, empty, busy, today, other, odd}) age(f, 48h);
  for (const auto& f : {oldProfile, liveProfile, stirring, named}) age(f, 48h);

  auto lines = tidy();

  std::vector<std::string> wanted;
  for (const auto& thing : things) {
    EXPECT_EQ(exists(thing.path), !thing.removed) << thing.path;
    if (thing.removed) wanted.push_back(kRemoved + shown(thing.path));
  }
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(lines, wanted);
}

TEST_F(TidyWorkFolderTest, AFolderThatCannotBeChangedIsReportedAndTheRestGoesOn) {
  std::string locked = folder(root + "/2025-03-07_14-05-09");
  std::string stuck = file(locked + "/EMPRESA.FBK", 50);
  std::string other = folder(root + "/2025-03-08_14-05-09");
  std::string removable = file(other + "/EMPRESA.FBK", 50);
  std::string profile = folder(profiles + "/navegador-1");
  age(locked, 48h);
  age(other, 48h);
  age(profile, 48h);
  testing::ReadOnlyPlace readOnly;
  ASSERT_TRUE(readOnly.lock(locked, stuck)) << "this system cannot make a folder read-only";

  auto lines = tidy();

  EXPECT_TRUE(exists(stuck));
  EXPECT_TRUE(exists(locked));
  EXPECT_FALSE(exists(removable));
  EXPECT_FALSE(exists(other));
  EXPECT_FALSE(exists(profile));
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  std::vector<std::string> removed = {kRemoved + shown(other), kRemoved + shown(removable),
                                      kRemoved + shown(profile)};
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> reported(lines.begin(), lines.end());
  auto failure = std::find_if(reported.begin(), reported.end(),
                              [](const std::string& line) { return line.starts_with(kNotRemoved); });
  ASSERT_NE(failure, reported.end()) << ::testing::PrintToString(lines);
  EXPECT_TRUE(failure->starts_with(kNotRemoved + shown(stuck) + ": ")) << *failure;
  EXPECT_GT(failure->size(), std::string(kNotRemoved).size() + shown(stuck).size() + 2) << "the reason is given";
  reported.erase(failure);
  EXPECT_EQ(reported, removed);
}

TEST_F(TidyWorkFolderTest, MissingFoldersAreNoLeftovers) {
  // First run on this machine: neither folder exists yet.
  EXPECT_TRUE(tidy().empty());
  EXPECT_FALSE(exists(root));
  EXPECT_FALSE(exists(profiles));
  // No folders given at all.
  std::vector<std::string> lines;
  tidyWorkFolder("", "", Logger([&](const std::string& line) { lines.push_back(line); }));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace quillmore
