// sys.h on Linux and other POSIX systems. The per-user folders follow the XDG
// base directories: profiles under $XDG_DATA_HOME (~/.local/share), settings
// under $XDG_CONFIG_HOME (~/.config). Keep-awake does nothing here. gbak has
// no fixed places: the distributions put it on PATH.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sys.h"

namespace quillmore {

namespace {

// Unset and empty both give the empty string.
std::string nonEmptyEnv(const char* name) {
  auto value = getEnv(name);
  return value ? *value : std::string();
}

// $variable, else $HOME/fallback, else empty.
std::string xdgBase(const char* variable, const char* fallback) {
  if (auto value = nonEmptyEnv(variable); !value.empty()) return value;
  // Example: XDG_DATA_HOME unset, HOME=/home/u gives /home/u/.local/share.
  if (auto home = nonEmptyEnv("HOME"); !home.empty()) return fromPath(toPath(home) / fallback);
  return {};
}

class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }
  bool write(std::string_view data) override {
    while (!data.empty()) {
      // Writes may be partial: the loop sends the rest, and a call interrupted by a signal (EINTR)
      // is retried.
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      // Other errors, and a zero-byte write that would loop forever, give false; bytes already
      // written stay.
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

// A file (not a folder) with at least one execute bit.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows symlinks; any one of the owner, group or other execute bits (0111) is enough.
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::string tempDir() {
  if (auto dir = nonEmptyEnv("TMPDIR"); !dir.empty()) return dir;
  return "/tmp";
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte stays zero, so a truncated name is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::optional<std::string> executablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    // readlink neither terminates nor reports truncation; a result filling the buffer may be cut,
    // so the buffer doubles and the read repeats.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::tm localTime(std::time_t when) {
  std::tm out{};
  ::localtime_r(&when, &out);
  return out;
}

std::string profileBase() {
  std::string base = xdgBase("XDG_DATA_HOME", ".local/share");
  return userFolder(base.empty() ? tempDir() : base);
}

std::string settingsDir() {
  std::string base = xdgBase("XDG_CONFIG_HOME", ".config");
  // With HOME and both XDG variables unset and no TMPDIR, this gives
  // /tmp/CopiaQuillmore/CopiaQuillmore.
  if (base.empty()) return userFolder(profileBase());
  return userFolder(base);
}

void preventSleep() {}
void allowSleep() {}

std::vector<std::string> gbakCandidates() { return {}; }

std::optional<std::string> lookPath(const std::string& command) {
  // A NUL would cut the C string passed to stat, so such names are refused, as is an empty one.
  if (command.empty() || command.find('\0') != std::string::npos) return std::nullopt;
  if (command.find('/') != std::string::npos) {
    // A name with a slash, even relative, is checked as it stands, not along PATH.
    if (isExecutableFile(command)) return command;
    return std::nullopt;
  }
  std::string list = nonEmptyEnv("PATH");
  std::string_view path = list;
  while (!path.empty()) {
    std::size_t colon = path.find(':');
    // On the last entry colon is npos: substr takes the rest whole and path becomes empty, ending
    // the loop.
    std::string_view dir = path.substr(0, colon);
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    // An empty entry means the current folder; it and relative entries are skipped.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    // Entry /usr/bin and command gbak give /usr/bin/gbak; a trailing slash is not doubled.
    if (candidate.back() != '/') candidate += '/';
    candidate += command;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> browserCandidates() { return {}; }

std::string findBrowser() {
  for (const char* name : {"google-chrome", "chromium", "chromium-browser", "microsoft-edge"}) {
    if (auto path = lookPath(name)) return *path;
  }
  return {};
}

std::optional<std::uint64_t> freeSpace(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize; the product is
  // 64-bit.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::unique_ptr<AppendFile> openAppend(const std::string& path) {
  // O_APPEND puts every write at the current end; O_CLOEXEC keeps the descriptor out of started
  // child processes.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixAppendFile>(fd);
}

}  // namespace quillmore
