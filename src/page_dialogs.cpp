#include "page_dialogs.h"

#include <mutex>

#include "text.h"

namespace quillmore {

namespace {

constexpr std::size_t kMaxDialogText = 300;  // code points kept of a dialog's text

std::string kindName(std::string_view type) {
  if (type == "alert") return "alerta";
  if (type == "confirm") return "confirmação";
  if (type == "prompt") return "pergunta";
  if (type == "beforeunload") return "sair da página";
  return std::string(type);
}

// The text on one line: runs of white space become one blank, ends trimmed,
// at most kMaxDialogText code points.
std::string oneLine(std::string_view text) {
  std::string out;
  bool blank = false;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < kMaxDialogText;) {
    std::size_t start = pos;
    auto cp = decodeUtf8(text, pos);
    if (cp && (isSpace(*cp) || *cp == U'\u2028' || *cp == U'\u2029')) {
      blank = !out.empty();
      continue;
    }
    if (blank) {
      out += ' ';
      ++count;
      blank = false;
    }
    if (cp) {
      out.append(text.substr(start, pos - start));
    } else {
      appendUtf8(out, U'\uFFFD');
    }
    ++count;
  }
  return out;
}

}  // namespace

bool acceptsPageDialog(std::string_view type) {
  // An alert has only its OK. A confirm or a prompt is answered "no": the page
  // gets no consent to anything this program did not ask for. A leave-page
  // question is answered "stay": leaving would drop an upload in progress,
  // and this program never leaves the page on its own (it closes the browser
  // with Browser.close, which asks no page).
  return type == "alert";
}

std::string pageDialogLine(std::string_view type, std::string_view message) {
  std::string text = oneLine(message);
  // A leave-page dialog carries no text of the page's.
  return "   diálogo da página: " + kindName(type) + (text.empty() ? "" : ": " + text);
}

struct PageDialogs::Pending {
  std::mutex mu;
  std::vector<std::string> lines;
  std::string last;  // the last line queued: the same dialog again is not repeated
};

PageDialogs::PageDialogs(const Tab& tab) : pending_(std::make_shared<Pending>()) {
  subscription_ = tab.listen([tab, pending = pending_](const std::string& method, const nlohmann::json& params) {
    if (method != "Page.javascriptDialogOpening" || !params.is_object()) return;
    auto text = [&](const char* key) {
      auto it = params.find(key);
      return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string type = text("type");
    std::string message = text("message");
    // Answered at once and without waiting: this is the client's event thread.
    tab.send("Page.handleJavaScriptDialog", {{"accept", acceptsPageDialog(type)}});
    std::string line = pageDialogLine(type, message);
    std::lock_guard lock(pending->mu);
    if (line == pending->last) return;
    pending->last = line;
    pending->lines.push_back(std::move(line));
  });
}

PageDialogs::~PageDialogs() = default;

void PageDialogs::flush(const Logger& log) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(pending_->mu);
    lines.swap(pending_->lines);
  }
  for (const auto& line : lines) log.line(line);
}

Logger PageDialogs::logThrough(const Logger& log) {
  if (!log) return log;
  return Logger([this, log](const std::string& line) {
    flush(log);
    log.line(line);
  });
}

}  // namespace quillmore
