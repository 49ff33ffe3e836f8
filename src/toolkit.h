// toolkit.h: what the window's logic (app.h) needs from a GUI toolkit: build
// and show the window, set texts, enable, show, message boxes, the open-file
// dialog, and a queue of functions run on the window thread.
// THREAD-SAFETY: post() may be called from any thread, and text(cliEdit) too
// (the window thread answers it while its loop runs); everything else only on
// the window thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "error.h"

namespace quillmore {

// The widgets the logic talks to.
enum class Widget { dbEdit, cliEdit, browseBtn, startBtn, resendBtn, status, timer, bar, logView };

enum class BoxIcon { warning, error, information };

// An open-file dialog. The chosen file must exist; the dialog has no read-only
// check box and leaves the process's working folder alone.
struct OpenFileDialog {
  std::string title;
  std::string filter;       // "Name (*.x)|*.x;*.X|Other (*.*)|*.*", the first choice selected
  std::string startFolder;  // empty: where the system chooses
};

// The window's event handlers, called on the window thread.
struct WindowHandlers {
  std::function<void()> browse;
  std::function<void()> start;
  std::function<void()> resend;
  // The closing event; gives true when the window may close.
  std::function<bool()> closing;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Builds the window (not yet running its loop) and binds the handlers.
  virtual Status create(WindowHandlers handlers) = 0;
  // Puts the built-in logo and window icon into place; a failure skips one.
  virtual void applyBranding() = 0;
  // Runs the message loop until the window is closed.
  virtual void runLoop() = 0;

  virtual std::string text(Widget widget) = 0;
  virtual void setText(Widget widget, const std::string& text) = 0;
  // Adds `text` at the end of a multi-line field and keeps its end in view.
  virtual void appendText(Widget widget, const std::string& text) = 0;
  virtual void setEnabled(Widget widget, bool enabled) = 0;
  virtual void setReadOnly(Widget widget, bool readOnly) = 0;
  virtual void setVisible(Widget widget, bool visible) = 0;
  // The progress bar's endless moving band.
  virtual void setMarquee(Widget widget, bool on) = 0;
  virtual void focus(Widget widget) = 0;
  // The whole window takes input, or none of it (controls and the title bar's
  // buttons).
  virtual void setWindowEnabled(bool enabled) = 0;
  // Closes the window without asking: runLoop then returns.
  virtual void closeWindow() = 0;

  // A message box owned by the window with the program's title: an OK button,
  // or Yes and No (Yes the default). Gives true for OK or Yes.
  virtual bool messageBox(const std::string& text, BoxIcon icon, bool yesNo) = 0;
  // The modal open-file dialog; the chosen file's full path, nothing when
  // the operator cancels or the dialog cannot open.
  virtual std::optional<std::string> openFile(const OpenFileDialog& dialog) = 0;

  // Queues `fn` to run on the window thread and returns at once; queued
  // functions run in the order queued.
  virtual void post(std::function<void()> fn) = 0;
};

}  // namespace quillmore
