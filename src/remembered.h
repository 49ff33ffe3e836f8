// remembered.h: the values the window remembers between runs, small UTF-8
// text files in the per-user settings folder (settingsDir): the database
// path and the client name of the last full job started.
// Plain file access; safe from any thread, but used by the window thread.
#pragma once

#include <optional>
#include <string>

namespace quillmore {

inline constexpr const char* kLastDBFile = "ultimo-banco.txt";
inline constexpr const char* kLastClientFile = "ultimo-cliente.txt";
inline constexpr const char* kDefaultDBPath = "F:\\Halvorinde\\banco\\HALVORINDE.FDB";

// A remembered file larger than this is not ours: it is read as unreadable.
inline constexpr std::size_t kMaxRememberedSize = 64 * 1024;

// The content of the named file in settingsDir, as UTF-8 (bytes that are not
// UTF-8 are read as Windows-1252). Nothing when it is missing, unreadable,
// larger than kMaxRememberedSize or binary (holds a NUL byte).
std::optional<std::string> readSetting(const std::string& name);

// Writes `value` as the whole content of the named file in settingsDir,
// creating or replacing it. A failure is ignored.
void saveSetting(const std::string& name, const std::string& value);

// The remembered database path, trimmed; the built-in path when there is
// none or it is blank.
std::string lastDB();

// The remembered client name, trimmed (even when that leaves it empty);
// `configClient` when the file cannot be read.
std::string lastClient(const std::string& configClient);

void saveLastDB(const std::string& path);

}  // namespace quillmore
