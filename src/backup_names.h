// backup_names.h: where a run's files go and what they are called.
// Pure functions of their arguments; nothing here touches the disk.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quillmore {

inline constexpr const char* kWorkFolderName = "Quillmore-Backups";

// The work folder beside the database: its folder joined with
// "Quillmore-Backups" (just that name when the path has no folder part).
std::string WorkRoot(const std::string& dbPath);

// The database's file name without its last extension ("BANCO.gdb" -> "BANCO").
std::string baseName(const std::string& dbPath);

// `client` cut down to ASCII letters, digits and single "-", at most 60
// characters; accented letters lose their accents and "&" becomes "e".
std::string SafeName(std::string_view client);

// "Halvorinde_<SafeName>_<yyyy-mm-dd_hh-mm>.zip", or, when the cleaned client
// name is empty, "<base>_COPIA_<yyyy-mm-dd_hh-mm>.zip".
std::string ZipName(std::string_view client, const std::string& base, const std::tm& when);

}  // namespace quillmore
