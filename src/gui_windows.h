// gui_windows.h: the main window on the Win32 API (Windows build only): the
// Toolkit that app.h drives, and the window branch of the program's start.
// THREAD-SAFETY: as Toolkit says: post() and text(cliEdit) from any thread,
// the rest on the thread that called create() and runs runLoop().
#pragma once

#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app.h"
#include "toolkit.h"

namespace quillmore {

// Every control of the window, the widgets of Toolkit first.
enum class Control {
  dbEdit, cliEdit, browseBtn, startBtn, resendBtn, status, timer, bar, logView,
  logo, title, clientLabel, dbLabel,
  count
};

class WindowsToolkit : public Toolkit {
 public:
  WindowsToolkit();
  ~WindowsToolkit() override;
  WindowsToolkit(const WindowsToolkit&) = delete;
  WindowsToolkit& operator=(const WindowsToolkit&) = delete;

  Status create(WindowHandlers handlers) override;
  void applyBranding() override;
  void runLoop() override;

  std::string text(Widget widget) override;
  void setText(Widget widget, const std::string& text) override;
  void appendText(Widget widget, const std::string& text) override;
  void setEnabled(Widget widget, bool enabled) override;
  void setReadOnly(Widget widget, bool readOnly) override;
  void setVisible(Widget widget, bool visible) override;
  void setMarquee(Widget widget, bool on) override;
  void focus(Widget widget) override;
  void setWindowEnabled(bool enabled) override;
  void closeWindow() override;
  bool messageBox(const std::string& text, BoxIcon icon, bool yesNo) override;
  std::optional<std::string> openFile(const OpenFileDialog& dialog) override;
  void post(std::function<void()> fn) override;

  // For tests and the start: the window and its controls (null before create).
  HWND window() const { return window_; }
  HWND control(Control c) const { return controls_[static_cast<int>(c)]; }
  UINT dpi() const { return dpi_; }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK queueProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void drainQueue();
  void flushLog();
  void makeFonts();
  void layout();
  int scale(int units) const;
  HWND widget(Widget w) const { return controls_[static_cast<int>(w)]; }

  WindowHandlers handlers_;
  HWND window_ = nullptr;
  HWND queueWindow_ = nullptr;
  std::array<HWND, static_cast<int>(Control::count)> controls_{};
  std::array<bool, static_cast<int>(Control::count)> hidden_{};
  UINT dpi_ = 96;
  HFONT baseFont_ = nullptr, titleFont_ = nullptr, statusFont_ = nullptr, timerFont_ = nullptr,
        logFont_ = nullptr;
  HBITMAP logoBitmap_ = nullptr;
  HICON icon_ = nullptr;
  bool comStarted_ = false;

  HWND lastFocus_ = nullptr;  // the control that had the focus when the window lost it

  std::wstring pendingLog_;  // log pane text not yet in the control
  int draining_ = 0;

  std::mutex queueMutex_;    // guards the three fields below
  std::deque<std::function<void()>> queue_;
  bool wakePending_ = false;
  bool closed_ = false;
};

// The window's starting place: `wanted` (width and height) cut down to the
// monitor's work area and moved into it, from the top-left of `proposed`.
RECT FitToWorkArea(RECT proposed, SIZE wanted, RECT work);

// The window branch of the start: reads the settings, opens the window with
// these jobs and runs it until it is closed. When the window cannot be built,
// shows the error in a box with no owner. The program then ends with status 0.
int RunWindow(JobFunctions jobs);

}  // namespace quillmore
