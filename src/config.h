// config.h: the settings record, its built-in defaults and the settings file
// "copia-quillmore.ini" beside the executable. The record is read once at
// start and then copied by value into each job; nothing writes the file.
#pragma once

#include <any>
#include <chrono>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore {

struct Config {
  std::string URL;          // the file-request page the ZIP goes to
  std::string GbakPath;     // gbak to try first; empty: search for it
  std::string User;         // database login handed to gbak
  std::string Password;
  std::string BrowserPath;  // browser to start; empty: look for Chrome or Edge
  std::string SenderName;   // typed into the page's sender-name field
  std::string Client;       // part of the ZIP's name
  std::chrono::nanoseconds StallTimeout{};  // upload given up after this long without progress
  bool Headless = false;
  std::map<std::string, std::any> ExtraFlags;  // further browser switches
  // Keys of the settings file that name no setting (misspelt, as written,
  // each once), so that the job log can point the operator at them.
  std::vector<std::string> UnknownKeys;
};

inline constexpr const char* kConfigFileName = "copia-quillmore.ini";

// The keys the settings file understands, in the order the guide lists them.
inline constexpr std::string_view kSettingsKeys[] = {
    "url", "gbak", "usuario", "senha", "navegador", "nome", "cliente", "minutos_sem_progresso"};

// Built-in defaults; SenderName is the host name (empty if it cannot be read).
Config DefaultConfig();

// The defaults overlaid with the settings file beside the executable.
// Never fails: a missing or unreadable file gives the defaults.
Config LoadConfig();

// `config` overlaid with the file at `path` (UTF-8 path); `config` unchanged
// when the file cannot be opened.
Config readConfigFile(const std::string& path, Config config);

// Overlays `config` with the settings text read from `in`: UTF-8 (with or
// without a byte-order mark, lines that are not UTF-8 read as Windows-1252)
// or UTF-16 with a byte-order mark, as Notepad saves "Unicode". Reading stops
// at a line over 64 KiB or a read error, keeping what was read before.
void applyConfig(std::istream& in, Config& config);

}  // namespace quillmore
