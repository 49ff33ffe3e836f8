// fake_toolkit.h: a Toolkit that keeps the window's state in plain fields, so
// the window's logic runs without a display. The test's thread plays the
// window thread: pump()/pumpUntil() run the queued functions there.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "toolkit.h"

namespace quillmore::testing {

class FakeToolkit : public Toolkit {
 public:
  struct Box {
    std::string text;
    BoxIcon icon;
    bool yesNo;
  };

  // Set by the test.
  bool failCreate = false;
  bool yesAnswer = true;                      // the answer to Yes/No boxes
  std::optional<std::string> chosenFile;      // what the open-file dialog gives
  std::function<void()> loop;                 // runLoop's body; default: run what is queued
  std::function<void(const std::string&)> whileBoxOpen;  // runs inside messageBox, before it answers

  // Recorded.
  WindowHandlers handlers;
  bool created = false;
  bool branded = false;
  int loopRuns = 0;
  std::map<Widget, bool> enabled, readOnly, visible, marquee;
  std::set<Widget> touchedState;              // widgets whose enabled/read-only state was set
  std::optional<Widget> focused;
  std::vector<Box> boxes;
  int openBoxes = 0;                          // message boxes open right now
  int mostOpenBoxes = 0;                      // most boxes ever open at once
  bool windowEnabled = true;
  bool windowClosed = false;
  std::vector<OpenFileDialog> dialogs;
  std::vector<std::string> logEntries;        // each appendText to the log pane

  Status create(WindowHandlers h) override {
    if (failCreate) return fail("não foi possível criar a janela");
    handlers = std::move(h);
    created = true;
    return {};
  }
  void applyBranding() override { branded = true; }
  void runLoop() override {
    ++loopRuns;
    if (loop) {
      loop();
    } else {
      pump();
    }
  }

  std::string text(Widget widget) override {
    std::lock_guard lock(mutex_);
    return texts_[widget];
  }
  void setText(Widget widget, const std::string& text) override {
    std::lock_guard lock(mutex_);
    texts_[widget] = text;
  }
  void appendText(Widget widget, const std::string& text) override {
    {
      std::lock_guard lock(mutex_);
      texts_[widget] += text;
    }
    if (widget == Widget::logView) logEntries.push_back(text);
  }
  void setEnabled(Widget widget, bool on) override {
    enabled[widget] = on;
    touchedState.insert(widget);
  }
  void setReadOnly(Widget widget, bool on) override {
    readOnly[widget] = on;
    touchedState.insert(widget);
  }
  void setVisible(Widget widget, bool on) override { visible[widget] = on; }
  void setMarquee(Widget widget, bool on) override { marquee[widget] = on; }
  void focus(Widget widget) override { focused = widget; }
  void setWindowEnabled(bool on) override { windowEnabled = on; }
  void closeWindow() override { windowClosed = true; }

  bool messageBox(const std::string& text, BoxIcon icon, bool yesNo) override {
    boxes.push_back({text, icon, yesNo});
    mostOpenBoxes = std::max(mostOpenBoxes, ++openBoxes);
    if (whileBoxOpen) whileBoxOpen(text);
    --openBoxes;
    return yesNo ? yesAnswer : true;
  }
  std::optional<std::string> openFile(const OpenFileDialog& dialog) override {
    dialogs.push_back(dialog);
    return chosenFile;
  }

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    wake_.notify_all();
  }

  // Runs what is queued now, in order.
  void pump() {
    while (auto fn = next(std::chrono::milliseconds(0))) (*fn)();
  }

  // Runs queued functions until `done` holds; false when `timeout` passed first.
  bool pumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (auto fn = next(std::chrono::milliseconds(20))) (*fn)();
    }
    return true;
  }

 private:
  std::optional<std::function<void()>> next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, wait, [this] { return !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    return fn;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::map<Widget, std::string> texts_;
};

}  // namespace quillmore::testing
