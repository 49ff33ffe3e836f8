// win_compat.h: Win32 functions that only newer Windows versions export,
// reached at run time so that the program still starts on Windows 8.1
// (a static import of a missing function stops it before main). Windows
// build only.
#pragma once

#include <windows.h>

namespace quillmore {

// Where dpiForWindow may take the answer from, newest first. Each way is used
// only when the system has it; `oldest` is what every Windows has.
enum class DpiSource {
  window,   // GetDpiForWindow (Windows 10 1607)
  monitor,  // GetDpiForMonitor of the window's monitor (Windows 8.1, shcore.dll)
  screen,   // the screen's logical pixels per inch (every Windows)
};

// The DPI `hwnd` is drawn at, from the newest source available no newer than
// `newest`; 96 when none answers.
UINT dpiForWindow(HWND hwnd, DpiSource newest = DpiSource::window);

}  // namespace quillmore
