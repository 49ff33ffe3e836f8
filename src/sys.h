// sys.h: the operating system as the rest of the program sees it.
// sys_windows.cpp and sys_posix.cpp implement it; CMake picks one. Paths and
// texts are UTF-8 here; the Windows side converts to UTF-16 at each call, so
// accented paths work everywhere.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore {

// A UTF-8 path as std::filesystem sees it, and back.
std::filesystem::path toPath(std::string_view utf8);
std::string fromPath(const std::filesystem::path& path);

// The value of an environment variable; nothing when it is unset.
std::optional<std::string> getEnv(const std::string& name);
// Sets (or, with nothing, removes) an environment variable of this process.
void setEnv(const std::string& name, const std::optional<std::string>& value);

// The system's folder for temporary files.
std::string tempDir();

// The computer's host name; empty when it cannot be read.
std::string hostName();

// The full path of the running executable, when it can be found.
std::optional<std::string> executablePath();

// Local calendar time of `when`.
std::tm localTime(std::time_t when);

// Creates `dir` with every missing parent; false when it does not exist after.
bool createDirs(const std::string& dir);

// Per-user folders, both created (failures ignored) and returned on each call:
// profileBase for throw-away browser profiles, settingsDir for the
// remembered values. See the platform files for where they lie.
std::string profileBase();
std::string settingsDir();
// `base` joined with "CopiaQuillmore", created; returned even if that failed.
std::string userFolder(const std::string& base);

// Keeps the system from sleeping while a job runs, and lets it sleep again.
// Called by the same thread: the request belongs to it.
void preventSleep();
void allowSleep();

// Fixed places where the database tools' gbak may be installed, in the order
// to try them; empty where there are none (Linux: gbak is found along PATH).
std::vector<std::string> gbakCandidates();

// Resolves a command name the way the system's shell would. A bare name is
// looked up along the absolute directories of PATH (Windows: also with each
// extension of PATHEXT; POSIX: only files with an execute bit); the current
// folder and relative PATH entries are never searched. A name with a folder
// in it is checked as it stands (Windows: with the PATHEXT extensions tried).
// Windows takes only .com and .exe files, never batch files (isBatchFile).
std::optional<std::string> lookPath(const std::string& command);

// Whether Windows would run `path` through cmd.exe: its name ends in .bat or
// .cmd in any letter case, also when followed by dots or blanks (which
// Windows drops from a file name). cmd.exe parses the command line again, so
// an argument holding & | < > or ^ would be read as a command of its own.
bool isBatchFile(std::string_view path);

// The full path of an installed Chrome or Edge; empty when there is none.
// Windows: the machine-wide Chrome, the 32-bit one, the user's own, then Edge;
// POSIX: google-chrome, chromium, chromium-browser, microsoft-edge on PATH.
std::string findBrowser();
// The fixed places findBrowser tries first, in order (none on POSIX).
std::vector<std::string> browserCandidates();

// Bytes available to this user on the volume holding `folder`; nothing when
// the system cannot tell (the call fails, or the path holds a NUL).
std::optional<std::uint64_t> freeSpace(const std::string& folder);

// A file opened for appending; each write() is one system write, so an
// entry is never split between writers of the same file.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual bool write(std::string_view data) = 0;
};

// Opens (creating when missing) `path` for appending; nothing on failure.
std::unique_ptr<AppendFile> openAppend(const std::string& path);

// Replaces the file at `path` with `data`; false when it could not.
bool writeWholeFile(const std::string& path, std::string_view data);

}  // namespace quillmore
