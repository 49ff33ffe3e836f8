// Takes gbak's place for the Windows program under Wine: it writes real
// files, copying the database into the backup ("-b -g -user U -password P
// DB FBK") and the backup into the restored copy ("-c -user U -password P
// FBK COPY"), and prints a line per step as gbak's verbose output would.
// GBAK_STANDIN_HANG=1 makes the backup write half of the file, say so, and
// then hang until it is ended: a backup caught in the middle.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win_text.h"

using quillmore::narrow;

namespace {

void say(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::vector<std::wstring> arguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv[i]);
  if (argv) LocalFree(argv);
  return args;
}

// Copies `from` into a new `to`; with `half`, only the first half, and the
// file is left open (the process hangs with it).
bool copyFile(const std::wstring& from, const std::wstring& to, bool half) {
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return false;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(in, &size);
  long long left = half ? size.QuadPart / 2 : size.QuadPart;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  while (ok && left > 0) {
    DWORD want = static_cast<DWORD>(std::min<long long>(left, static_cast<long long>(buffer.size())));
    DWORD got = 0, written = 0;
    ok = ReadFile(in, buffer.data(), want, &got, nullptr) && got > 0 &&
         WriteFile(out, buffer.data(), got, &written, nullptr) && written == got;
    left -= got;
  }
  CloseHandle(in);
  if (half) {
    FlushFileBuffers(out);
    return ok;
  }
  CloseHandle(out);
  return ok;
}

}  // namespace

int main() {
  auto args = arguments();
  // The last two arguments are always source and target.
  bool backup = args.size() == 8 && args[0] == L"-b" && args[1] == L"-g";
  bool restore = args.size() == 7 && args[0] == L"-c";
  if (!backup && !restore) {
    say("gbak stand-in: argumentos inesperados\n");
    return 2;
  }
  const std::wstring& from = args[args.size() - 2];
  const std::wstring& to = args[args.size() - 1];
  wchar_t hang[8] = {};
  bool midway = backup && GetEnvironmentVariableW(L"GBAK_STANDIN_HANG", hang, 8) && hang[0] == L'1';

  say("gbak:readied database " + narrow(from) + " for " + (backup ? "backup" : "restore") + "\n");
  if (!copyFile(from, to, midway)) {
    say("gbak: ERROR: cannot copy " + narrow(from) + "\n");
    return 1;
  }
  if (midway) {
    say("gbak stand-in: metade escrita em " + narrow(to) + "\n");
    Sleep(10 * 60 * 1000);
    return 3;
  }
  say("gbak:finishing, closing, and going home\n");
  return 0;
}
