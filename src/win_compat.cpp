#include "win_compat.h"

namespace quillmore {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
// shcore.h's MONITOR_DPI_TYPE is an enum; MDT_EFFECTIVE_DPI is 0.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;

// The address of `name` in a system DLL, looked up once; null when the system
// lacks the DLL or the function. Only System32 is searched for the DLL.
template <typename Fn>
Fn systemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (!module) module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

UINT fromWindow(HWND hwnd) {
  static const auto fn = systemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  return fn && hwnd ? fn(hwnd) : 0;
}

UINT fromMonitor(HWND hwnd) {
  static const auto fn = systemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  if (!fn) return 0;
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 0, y = 0;
  if (!monitor || FAILED(fn(monitor, kEffectiveDpi, &x, &y))) return 0;
  return x;
}

UINT fromScreen() {
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 0;
}

}  // namespace

UINT dpiForWindow(HWND hwnd, DpiSource newest) {
  UINT dpi = 0;
  if (newest == DpiSource::window) dpi = fromWindow(hwnd);
  if (!dpi && newest != DpiSource::screen) dpi = fromMonitor(hwnd);
  if (!dpi) dpi = fromScreen();
  return dpi ? dpi : 96;
}

}  // namespace quillmore
