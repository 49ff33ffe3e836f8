#include "tidy_work_folder.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "sys.h"

namespace quillmore {

namespace {

namespace fs = std::filesystem;
using FileClock = fs::file_time_type::clock;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool endsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != tail[i]) return false;
  }
  return true;
}

// The local time a run folder's name stands for ("2025-03-07_14-05-09");
// nothing when the name is not such a stamp.
std::optional<std::time_t> runFolderTime(std::string_view name) {
  static constexpr std::string_view kShape = "dddd-dd-dd_dd-dd-dd";
  if (name.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (kShape[i] == 'd' ? !isDigit(name[i]) : name[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t len) {
    int n = 0;
    for (std::size_t i = at; i < at + len; ++i) n = n * 10 + (name[i] - '0');
    return n;
  };
  std::tm t{};
  t.tm_year = number(0, 4) - 1900;
  t.tm_mon = number(5, 2) - 1;
  t.tm_mday = number(8, 2);
  t.tm_hour = number(11, 2);
  t.tm_min = number(14, 2);
  t.tm_sec = number(17, 2);
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return when;
}

bool isProfileName(std::string_view name) {
  static constexpr std::string_view kPrefix = "navegador-";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return false;
  for (char c : name.substr(kPrefix.size())) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// A real folder (not a link to one) of that name.
bool isPlainFolder(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::directory;
}

// The entries of `folder`; a folder that cannot be read is logged and gives none.
std::vector<fs::directory_entry> entriesOf(const fs::path& folder, const Logger& log) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return entries;  // nothing left there yet
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (ec) {
    log("   não foi possível examinar %s: %s", fromPath(folder), ec.message());
  }
  return entries;
}

class Tidier {
 public:
  explicit Tidier(const Logger& log)
      : log_(log),
        fileCutoff_(FileClock::now() - kLeftoverAge),
        nameCutoff_(std::time(nullptr) - std::chrono::seconds(kLeftoverAge).count()) {}

  void workFolder(const fs::path& root) {
    for (const auto& entry : entriesOf(root, log_)) {
      auto when = runFolderTime(fromPath(entry.path().filename()));
      // A file named like a run folder is not one: it is left alone.
      if (!when || *when >= nameCutoff_ || !isPlainFolder(entry)) continue;
      runFolder(entry.path());
    }
  }

  void profiles(const fs::path& base) {
    for (const auto& entry : entriesOf(base, log_)) {
      if (!isProfileName(fromPath(entry.path().filename())) || !isPlainFolder(entry)) continue;
      if (lastChange(entry.path()) >= fileCutoff_) continue;
      std::error_code ec;
      fs::remove_all(entry.path(), ec);
      report(entry.path(), ec);
    }
  }

 private:
  void runFolder(const fs::path& folder) {
    for (const auto& entry : entriesOf(folder, log_)) {
      std::error_code ec;
      if (entry.symlink_status(ec).type() != fs::file_type::regular) continue;
      std::string name = fromPath(entry.path().filename());
      if (!endsWithNoCase(name, ".FBK") && !endsWithNoCase(name, "_COPIA.FDB")) continue;
      auto written = fs::last_write_time(entry.path(), ec);
      if (ec || written >= fileCutoff_) continue;
      fs::remove(entry.path(), ec);
      report(entry.path(), ec);
    }
    std::error_code ec;
    if (fs::is_empty(folder, ec) && !ec) {
      fs::remove(folder, ec);
      report(folder, ec);
    }
  }

  // The newest write time of the folder and of what it holds directly: a
  // browser that still runs keeps rewriting files in its profile.
  static fs::file_time_type lastChange(const fs::path& folder) {
    std::error_code ec;
    auto newest = fs::last_write_time(folder, ec);
    if (ec) return FileClock::now();  // unknown: treat as fresh
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      std::error_code entryEc;
      auto written = fs::last_write_time(it->path(), entryEc);
      if (!entryEc && written > newest) newest = written;
    }
    return newest;
  }

  void report(const fs::path& path, const std::error_code& ec) {
    if (ec) {
      log_("   não foi possível remover resto de execução anterior %s: %s", fromPath(path),
           ec.message());
    } else {
      log_("   removido resto de execução anterior: %s", fromPath(path));
    }
  }

  const Logger& log_;
  fs::file_time_type fileCutoff_;
  std::time_t nameCutoff_;
};

}  // namespace

void tidyWorkFolder(const std::string& workRoot, const std::string& profileBase, const Logger& log) {
  Tidier tidier(log);
  // Whole paths in the log lines, whatever the job was given.
  auto whole = [](const std::string& path) {
    std::error_code ec;
    auto absolute = fs::absolute(toPath(path), ec);
    return ec ? toPath(path) : absolute.lexically_normal();
  };
  if (!workRoot.empty()) tidier.workFolder(whole(workRoot));
  if (!profileBase.empty()) tidier.profiles(whole(profileBase));
}

}  // namespace quillmore
