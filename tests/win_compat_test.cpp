#include "win_compat.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

// A plain top-level window, destroyed with the object.
struct PlainWindow {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"dpi", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ~PlainWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
};

UINT screenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return static_cast<UINT>(dpi);
}

// Each way down the chain gives the same answer as the newest one, so a
// Windows without the newer functions draws the window at the same size.
TEST(WinCompat, EveryDpiSourceAgreesOnTheWindowsDpi) {
  PlainWindow window;
  ASSERT_TRUE(window.hwnd);
  // This process is not per-monitor aware, so every source reports the
  // system DPI, which the screen's device context gives too.
  const UINT expected = screenDpi();
  ASSERT_GT(expected, 0u);
  for (auto source : {DpiSource::window, DpiSource::monitor, DpiSource::screen}) {
    EXPECT_EQ(dpiForWindow(window.hwnd, source), expected) << static_cast<int>(source);
  }
  // The newest source is really there on this system (the others are
  // reached only when it is not).
  auto* user32 = GetModuleHandleW(L"user32.dll");
  ASSERT_TRUE(user32);
  ASSERT_TRUE(GetProcAddress(user32, "GetDpiForWindow"));
}

TEST(WinCompat, NoWindowFallsBackToThePrimaryMonitor) {
  for (auto source : {DpiSource::window, DpiSource::monitor, DpiSource::screen}) {
    EXPECT_EQ(dpiForWindow(nullptr, source), screenDpi()) << static_cast<int>(source);
  }
}

}  // namespace
}  // namespace quillmore
