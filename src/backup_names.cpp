/*
 * Turns a database path and a client name into the work folder, the base name and the ZIP name.
 * SafeName decodes the client text as UTF-8, maps accented letters and "&" to plain ASCII, keeps
 * ASCII letters and digits, and folds separators into single hyphens. ZipName builds the file name
 * from that result, or from the database's base name when nothing survives.
 */
#include "backup_names.h"

#include <filesystem>

#include "stamps.h"
#include "sys.h"
#include "text.h"

namespace quillmore {

namespace {

constexpr std::size_t kMaxSafeName = 60;

// The plain letter for the accented letters a Brazilian client name holds;
// nothing for any other character.
char plainLetter(char32_t c) {
  struct Row {
    std::u32string_view letters;
    char plain;
  };
  static constexpr Row kRows[] = {
      {U"áàâãä", 'a'}, {U"ÁÀÂÃÄ", 'A'}, {U"éèêë", 'e'}, {U"ÉÈÊË", 'E'},
      {U"íìîï", 'i'},  {U"ÍÌÎÏ", 'I'},  {U"óòôõö", 'o'}, {U"ÓÒÔÕÖ", 'O'},
      {U"úùûü", 'u'},  {U"ÚÙÛÜ", 'U'},  {U"ç", 'c'},     {U"Ç", 'C'},
      {U"ñ", 'n'},     {U"Ñ", 'N'},     {U"&", 'e'},
  };
  for (const auto& row : kRows) {
    if (row.letters.find(c) != std::u32string_view::npos) return row.plain;
  }
  return 0;
}

bool isAsciiAlnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string WorkRoot(const std::string& dbPath) {
  auto folder = toPath(dbPath).parent_path();
  if (folder.empty()) return kWorkFolderName;
  return fromPath(folder / kWorkFolderName);
}

std::string baseName(const std::string& dbPath) {
  std::string name = fromPath(toPath(dbPath).filename());
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string SafeName(std::string_view client) {
  std::string_view text = trimSpace(client);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    auto cp = decodeUtf8(text, pos);
    // A character that does not decode is dropped.
    if (!cp) continue;
    char32_t c = *cp;
    if (char plain = plainLetter(c)) c = static_cast<unsigned char>(plain);
    if (isAsciiAlnum(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' || c == '-' || c == '.' || c == '_') {
      // Example: "Ana & Cia." gives "Ana-", then "&" becomes 'e' for "Ana-e", then "Ana-e-Cia-",
      // and the trailing hyphen is stripped to "Ana-e-Cia". Leading separators add nothing because
      // `out` is still empty. Other characters, such as "/", are dropped without a hyphen.
      if (!out.empty() && out.back() != '-') out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // A hyphen left at the cut is removed as well, so the result can be shorter than 60.
  if (out.size() > kMaxSafeName) {
    out.resize(kMaxSafeName);
    while (!out.empty() && out.back() == '-') out.pop_back();
  }
  return out;
}

std::string ZipName(std::string_view client, const std::string& base, const std::tm& when) {
  std::string safe = SafeName(client);
  if (safe.empty()) return base + "_COPIA_" + minuteStamp(when) + ".zip";
  return "Halvorinde_" + safe + "_" + minuteStamp(when) + ".zip";
}

}  // namespace quillmore
