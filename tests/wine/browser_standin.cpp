// Takes the browser's place for the Windows program under Wine, where the
// real browser is a Chromium on the Linux side: it prints that browser's
// endpoint line, as a browser does on start, and then stays until it is
// ended. Its switches (a Windows profile folder) mean nothing to that
// Chromium and are ignored.
// Steered by the environment:
//   BROWSER_STANDIN_ENDPOINT  the ws:// address to announce
//   BROWSER_STANDIN_MODE      "" announce and stay; "silent" stay without a
//                             word; "exit" say why and end at once with 1
#include <windows.h>

#include <string>

namespace {

std::string env(const char* name) {
  char value[4096];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

void say(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
  std::string mode = env("BROWSER_STANDIN_MODE");
  if (mode == "exit") {
    say("stand-in: sem navegador nesta execução\n");
    return 1;
  }
  if (mode != "silent") {
    std::string endpoint = env("BROWSER_STANDIN_ENDPOINT");
    if (endpoint.empty()) {
      say("stand-in: BROWSER_STANDIN_ENDPOINT não definido\n");
      return 2;
    }
    say("\nDevTools listening on " + endpoint + "\n");
  }
  // Ended by the program that started it; the bound only keeps a forgotten
  // stand-in from living forever.
  Sleep(10 * 60 * 1000);
  return 0;
}
