// The real window under Wine (or Windows), driven as an operator would: a
// driver thread types into the fields and clicks the buttons through window
// messages while the test's thread runs the window's loop. Message boxes and
// the open-file dialog are answered by the test. Screenshots of the idle,
// busy and finished window land beside the test program.
#include "gui_windows.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <wincodec.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "env_guard.h"
#include "remembered.h"
#include "sys.h"
#include "test_dir.h"
#include "win_text.h"

namespace quillmore {
namespace {

using namespace std::chrono_literals;

// The Win32 toolkit with the boxes and the file dialog answered by the test.
class ObservedToolkit : public WindowsToolkit {
 public:
  // One recorded message box: its text, its icon and whether it asked Yes or No.
  struct Box {
    std::string text;
    BoxIcon icon;
    bool yesNo;
  };

  // Set once branding is applied. The driver waits for it before touching any control.
  std::atomic<bool> ready{false};
  // The answer given to Yes/No boxes while realBoxes is false; boxes without a choice always
  // return true.
  std::atomic<bool> yesAnswer{false};
  std::atomic<bool> realBoxes{false};  // show the system's message boxes, answered by the driver

  void applyBranding() override {
    WindowsToolkit::applyBranding();
    ready = true;
  }
  // Records the box under the mutex, then either shows the system box or answers at once. The lock
  // is released first because a real box blocks until it is answered.
  bool messageBox(const std::string& text, BoxIcon icon, bool yesNo) override {
    {
      std::lock_guard lock(mutex_);
      boxes_.push_back({text, icon, yesNo});
    }
    if (realBoxes) return WindowsToolkit::messageBox(text, icon, yesNo);
    return yesNo ? yesAnswer.load() : true;
  }
  // Records the dialog and returns whatever choose last set; the value is empty until then.
  std::optional<std::string> openFile(const OpenFileDialog& dialog) override {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(dialog);
    return chosen_;
  }
  void choose(std::optional<std::string> file) {
    std::lock_guard lock(mutex_);
    chosen_ = std::move(file);
  }
  // Returns a copy, so the caller reads it without holding the lock while the window thread adds
  // more.
  std::vector<Box> boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  void clearBoxes() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Box> boxes_;
  std::vector<OpenFileDialog> dialogs_;
  std::optional<std::string> chosen_;
};

// What the operator does, from the driver thread.
class Operator {
 public:
  explicit Operator(ObservedToolkit& tk) : tk_(tk) {}

  HWND hwnd(Control c) const { return tk_.control(c); }
  // WM_SETTEXT replaces the whole text in one synchronous send to the window's thread, bypassing
  // the field's typing limit.
  void type(Control c, const std::string& text) {
    std::wstring wide = widen(text);
    SendMessageW(hwnd(c), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  void click(Control c) { SendMessageW(hwnd(c), BM_CLICK, 0, 0); }
  // Reads the length first, then at most length + 1 wide characters, and trims to the count
  // GetWindowTextW reports, dropping the terminator.
  std::string text(Control c) {
    HWND h = hwnd(c);
    int length = GetWindowTextLengthW(h);
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(GetWindowTextW(h, wide.data(), length + 1)));
    return narrow(wide);
  }
  bool enabled(Control c) { return IsWindowEnabled(hwnd(c)); }
  bool visible(Control c) { return IsWindowVisible(hwnd(c)); }
  bool readOnly(Control c) { return GetWindowLongW(hwnd(c), GWL_STYLE) & ES_READONLY; }
  RECT rect(Control c) {
    RECT r{};
    GetWindowRect(hwnd(c), &r);
    return r;
  }
  // True when the window thread answers within the bound.
  bool responsive(DWORD ms = 2000) {
    DWORD_PTR result = 0;
    // WM_NULL does nothing. The send succeeds only if the window thread pumps messages within ms,
    // and SMTO_ABORTIFHUNG gives up at once on a thread the system already sees as hung.
    return SendMessageTimeoutW(tk_.window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &result) != 0;
  }
  // Polls every 20 ms and returns false once the deadline passes, so callers wrap it in ASSERT or
  // EXPECT.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::vector<ObservedToolkit::Box> boxes() { return tk_.boxes(); }
  // Posted, not sent, so the driver is not blocked while the window thread shows its close
  // question.
  void close() { PostMessageW(tk_.window(), WM_CLOSE, 0, 0); }
  // Focus is per thread, so it is read from the window's thread through GetGUIThreadInfo; GetFocus
  // would report the driver thread's own focus.
  HWND focused() {
    GUITHREADINFO info{sizeof(info)};
    GetGUIThreadInfo(GetWindowThreadProcessId(tk_.window(), nullptr), &info);
    return info.hwndFocus;
  }
  // The system message boxes open on the window's thread.
  std::vector<HWND> openBoxes() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetWindowThreadProcessId(tk_.window(), nullptr),
        [](HWND hwnd, LPARAM param) -> BOOL {
          wchar_t name[16] = {};
          GetClassNameW(hwnd, name, 16);
          // Collects only visible windows of the system dialog class #32770 that belong to the
          // window's thread.
          if (std::wstring(name) == L"#32770" && IsWindowVisible(hwnd)) {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }
  std::string boxText(HWND box) {
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return narrow(text);
  }

  // The window as the screen shows it, as a PNG beside the test program.
  void screenshot(const std::string& name) {
    // Invalidates, waits for the window thread to answer and then 400 ms more, so the repaint is
    // on screen before it is copied.
    RedrawWindow(tk_.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    responsive();
    std::this_thread::sleep_for(400ms);
    auto exe = executablePath();
    // Without the program's own path, no screenshot is taken.
    if (!exe) return;
    std::string path = fromPath(toPath(*exe).parent_path() / name);
    EXPECT_TRUE(saveScreenshot(path)) << path;
  }

 private:
  // Copies the window's screen area into a bitmap, then encodes it as PNG through WIC. Each step
  // runs only if the ones before it succeeded.
  bool saveScreenshot(const std::string& path) {
    RECT r;
    GetWindowRect(tk_.window(), &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copying from the screen DC takes whatever is on top at that spot, including any window
    // covering this one.
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // The bitmap is taken back out of the memory DC before that DC is deleted and WIC reads the
    // bitmap.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    bool saved = false;
    IWICImagingFactory* factory = nullptr;
    IWICBitmap* source = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &source)) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(widen(path).c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) {
      // 24-bit BGR with no alpha, matching WICBitmapIgnoreAlpha above. SetPixelFormat may replace
      // it with the closest format the encoder supports.
      WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
      saved = SUCCEEDED(frame->SetPixelFormat(&format)) &&
              SUCCEEDED(frame->WriteSource(source, nullptr)) && SUCCEEDED(frame->Commit()) &&
              SUCCEEDED(encoder->Commit());
    }
    // Released in reverse order of creation; a pointer left null by an earlier failure is skipped.
    for (IUnknown* p : std::initializer_list<IUnknown*>{frame, encoder, stream, source, factory}) {
      if (p) p->Release();
    }
    // The bitmap is deleted only after the WIC source made from it has been released.
    DeleteObject(bitmap);
    return saved;
  }

  ObservedToolkit& tk_;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    // Points APPDATA into the test folder, so whatever the application stores there stays inside
    // this test.
    env.set("APPDATA", dir.path());
    folder = dir / "Banco São João";
    std::filesystem::create_directories(toPath(folder));
    db = fromPath(toPath(folder) / "MEU BANCO.FDB");
    // The database file only has to exist; the fake jobs never read it.
    testing::writeFile(db, "firebird");
  }

  // Opens the window on this thread and runs `script` on a driver thread;
  // the window is closed (answering Yes) when the script ends.
  void session(JobFunctions jobs, const std::function<void(Operator&)>& script) {
    Config config = DefaultConfig();
    config.Client = "Cliente Padrão";
    config.SenderName = "maquina-1";
    auto window = app::New(config, tk, std::move(jobs));
    std::thread driver([&] {
      // The driver thread initializes COM because the screenshots use WIC from this thread.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      Operator op(*tk);
      if (op.waitFor([&] { return tk->ready.load(); })) {
        // Waits until the log shows its Destino line, after which the window's opening output is
        // complete.
        op.waitFor([&] { return op.text(Control::logView).find("Destino") != std::string::npos; });
        script(op);
      } else {
        ADD_FAILURE() << "the window did not open";
      }
      // From here on, every close question is answered Yes, and WM_CLOSE is posted every 100 ms
      // until the window is gone, so a running job cannot keep the loop alive.
      tk->yesAnswer = true;
      while (tk->window() && IsWindow(tk->window())) {
        op.close();
        std::this_thread::sleep_for(100ms);
      }
      CoUninitialize();
    });
    // run() executes the message loop on this thread and returns once the window closes. Joining
    // afterwards makes sure the driver is done before the fixture is torn down.
    Status ran = window->run();
    driver.join();
    EXPECT_TRUE(ran) << (ran ? "" : ran.error().text());
  }

  testing::TestDir dir;
  testing::EnvGuard env;
  std::string folder, db;
  std::shared_ptr<ObservedToolkit> tk = std::make_shared<ObservedToolkit>();
};

// A job that logs, then waits for the test (or the cancellation signal).
struct GatedJob {
  std::atomic<bool> release{false};
  std::atomic<bool> canceled{false};
  std::atomic<bool> running{false};
  std::atomic<bool> cleanedUp{false};
  std::chrono::milliseconds cleanup{0};  // how long a cancelled job takes to clean up
  std::string error;  // empty: success

  FullJob full() {
    // Waits on the cancel signal in 20 ms slices until released. On cancellation it sleeps for
    // cleanup before setting cleanedUp, which leaves a span in which the job is cancelled but not
    // yet finished.
    return [this](const CancelSignal& ctx, const std::string&, const Logger& log, Config) -> Status {
      running = true;
      log("1/4 Gerando backup (gbak)...");
      log("   detalhe do passo");
      while (!release) {
        if (ctx.waitFor(20ms)) {
          std::this_thread::sleep_for(cleanup);
          cleanedUp = true;
          running = false;
          canceled = true;
          // The returned error wraps the signal's own error in the cancellation message.
          return fail(ctx.error().wrap("operação cancelada"));
        }
      }
      running = false;
      // A non-empty error becomes the failure text; an empty one means success.
      if (!error.empty()) return fail(error);
      return {};
    };
  }
};

TEST_F(WindowTest, OpensWithRememberedValuesAndWarnsAboutBadInput) {
  // The remembered database and client fill the fields when the window opens.
  saveSetting(kLastDBFile, db);
  saveSetting(kLastClientFile, "Padaria Pão");
  std::string emoji;
  // Sixty repeats of the same four-byte sequence, 240 bytes, used as a client name the window must
  // refuse.
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";
  // Both jobs fail if run; every start in this test must be refused before a job begins.
  JobFunctions jobs{[](auto&&...) -> Status { return fail("não deveria rodar"); },
                    [](auto&&...) -> Status { return fail("não deveria rodar"); }};

  session(jobs, [&](Operator& op) {
    EXPECT_EQ(op.text(Control::dbEdit), db);
    EXPECT_EQ(op.text(Control::cliEdit), "Padaria Pão");
    EXPECT_EQ(op.text(Control::status), "Destino: solicitação de arquivos do MEGA (pasta App).");
    EXPECT_EQ(op.text(Control::timer), "");
    EXPECT_FALSE(op.visible(Control::bar));
    EXPECT_TRUE(op.enabled(Control::startBtn));
    EXPECT_EQ(op.text(Control::title), "Cópia de Banco");
    wchar_t title[64] = {};
    // The window title is read from the status label's parent window.
    GetWindowTextW(GetParent(op.hwnd(Control::status)), title, 64);
    EXPECT_EQ(narrow(title), "Cópia de Banco - Quillmore");
    op.screenshot("window-idle.png");

    // The cases are a blank path, a missing file, a client with nothing usable, and a quoted,
    // space-padded path with a refused client. The last gets the client message, so the padded
    // path passed once its quotes and spaces were trimmed.
    struct Case {
      std::string db, client, message;
    } cases[] = {
        {"   ", "Padaria", "Informe o caminho do banco .FDB."},
        {folder + "\\sumiu.fdb", "Padaria", "Banco não encontrado:\n" + folder + "\\sumiu.fdb"},
        {db, "!!! ###", "Informe o nome do cliente.\nEle entra no nome do arquivo enviado ao MEGA."},
        {"  \"" + db + "\" ", emoji,
         "Informe o nome do cliente.\nEle entra no nome do arquivo enviado ao MEGA."},
    };
    for (const auto& c : cases) {
      // Clearing first makes boxes()[0] the box from this case.
      tk->clearBoxes();
      op.type(Control::dbEdit, c.db);
      op.type(Control::cliEdit, c.client);
      op.click(Control::startBtn);
      ASSERT_TRUE(op.waitFor([&] { return !op.boxes().empty(); })) << c.message;
      EXPECT_EQ(op.boxes()[0].text, c.message);
      EXPECT_EQ(op.boxes()[0].icon, BoxIcon::warning);
      EXPECT_TRUE(op.enabled(Control::startBtn));  // nothing started
      EXPECT_FALSE(op.visible(Control::bar));
    }
    // After the last refusal, about the client, focus is on the client field.
    GUITHREADINFO info{sizeof(info)};
    GetGUIThreadInfo(GetWindowThreadProcessId(op.hwnd(Control::cliEdit), nullptr), &info);
    EXPECT_EQ(info.hwndFocus, op.hwnd(Control::cliEdit));
    // Nothing was remembered by the refused starts.
    EXPECT_EQ(lastClient("x"), "Padaria Pão");

    // The client field refuses a 61st typed character.
    op.type(Control::cliEdit, std::string(60, 'a'));
    // WM_CHAR passes through the edit control's typing limit, unlike WM_SETTEXT, so the 61st
    // character is dropped.
    SendMessageW(op.hwnd(Control::cliEdit), WM_CHAR, 'b', 0);
    EXPECT_EQ(op.text(Control::cliEdit), std::string(60, 'a'));
    EXPECT_TRUE(op.responsive());
  });
}

TEST_F(WindowTest, FullJobShowsBusyStateClockAndResult) {
  GatedJob job;
  std::mutex seenMutex;
  std::string seenPath, seenSender;
  // The second job is the resend. It records the ZIP path and sender name it received under a
  // mutex, because the driver reads them afterwards.
  JobFunctions jobs{job.full(),
                    [&](const CancelSignal&, const std::string& zip, const Logger& log,
                        Config config) -> Status {
                      std::lock_guard lock(seenMutex);
                      seenPath = zip;
                      seenSender = config.SenderName;
                      log("Enviando...");
                      return {};
                    }};

  session(jobs, [&](Operator& op) {
    op.type(Control::dbEdit, "  \"" + db + "\"  ");
    op.type(Control::cliEdit, "Padaria São João");
    op.click(Control::startBtn);
    // While busy, the status label shows the job's first log line.
    ASSERT_TRUE(op.waitFor([&] { return op.text(Control::status) == "1/4 Gerando backup (gbak)..."; }));
    EXPECT_FALSE(op.enabled(Control::startBtn));
    EXPECT_FALSE(op.enabled(Control::resendBtn));
    EXPECT_FALSE(op.enabled(Control::browseBtn));
    // During a job the path field turns read-only, while the client field stays editable.
    EXPECT_TRUE(op.readOnly(Control::dbEdit));
    EXPECT_FALSE(op.readOnly(Control::cliEdit));
    EXPECT_TRUE(op.enabled(Control::cliEdit));
    EXPECT_TRUE(op.visible(Control::bar));
    EXPECT_TRUE(GetWindowLongW(op.hwnd(Control::bar), GWL_STYLE) & PBS_MARQUEE);
    // Waiting, within the 10 s default, for the clock to read two seconds shows that it ticks
    // during the job.
    ASSERT_TRUE(op.waitFor([&] { return op.text(Control::timer) == "Tempo: 00:00:02"; }));
    // The bar took its place above the log pane, which gave way.
    EXPECT_LT(op.rect(Control::bar).bottom, op.rect(Control::logView).top + 1);
    op.screenshot("window-busy.png");

    // Releasing the gate lets the job return success.
    job.release = true;
    ASSERT_TRUE(op.waitFor([&] { return !op.boxes().empty(); }));
    EXPECT_EQ(op.boxes()[0].text, "Cópia enviada e confirmada pelo MEGA.");
    EXPECT_EQ(op.boxes()[0].icon, BoxIcon::information);
    EXPECT_EQ(op.text(Control::status), "Cópia enviada e confirmada pelo MEGA.");
    EXPECT_TRUE(op.enabled(Control::startBtn));
    EXPECT_FALSE(op.readOnly(Control::dbEdit));
    EXPECT_FALSE(op.visible(Control::bar));
    std::string log = op.text(Control::logView);
    EXPECT_NE(log.find("  ==== Cópia e envio de " + db + " (cliente: Padaria São João) ====\r\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("  OK: Cópia enviada e confirmada pelo MEGA.\r\n")) << log;
    std::string clock = op.text(Control::timer);
    // After 1.5 s the clock still reads the same, so it stopped when the job ended.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(op.text(Control::timer), clock);  // the duration stays on view
    op.screenshot("window-finished.png");

    // A failing job: the multi-line error in the pane, the status and a box.
    tk->clearBoxes();
    // Re-arms the gate and sets an error, so the next run fails with a multi-line text.
    job.release = false;
    job.error = "falha no envio: página fora do ar\n\nO ZIP foi preservado em:\nC:\\z.zip";
    op.click(Control::startBtn);
    // The clock restarts at zero for each run.
    ASSERT_TRUE(op.waitFor([&] { return op.text(Control::timer) == "Tempo: 00:00:00"; }));
    job.release = true;
    ASSERT_TRUE(op.waitFor([&] { return !op.boxes().empty(); }));
    EXPECT_EQ(op.boxes()[0].text, job.error);
    EXPECT_EQ(op.boxes()[0].icon, BoxIcon::error);
    EXPECT_EQ(op.text(Control::status), "Falhou. Veja os detalhes abaixo.");
    // The pane stores CRLF line breaks, so each \n of the error appears as \r\n.
    EXPECT_TRUE(op.text(Control::logView)
                    .ends_with("  ERRO: falha no envio: página fora do ar\r\n\r\nO ZIP foi "
                               "preservado em:\r\nC:\\z.zip\r\n"));

    // A resend of a chosen ZIP, with the client field as the sender name.
    tk->clearBoxes();
    std::string zip = fromPath(toPath(folder) / "Halvorinde_X.zip");
    testing::writeFile(zip, "PK");
    // The fake open-file dialog returns this ZIP when resend is clicked.
    tk->choose(zip);
    op.click(Control::resendBtn);
    ASSERT_TRUE(op.waitFor([&] { return !op.boxes().empty(); }));
    EXPECT_EQ(op.boxes()[0].text, "ZIP enviado e confirmado pelo MEGA.");
    // Taking the lock orders these reads after the resend job's writes.
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(seenPath, zip);
    EXPECT_EQ(seenSender, "Padaria São João");
  });
}

TEST_F(WindowTest, AFloodOfLinesKeepsEveryLineAndTheWindowResponsive) {
  constexpr int kLines = 10000;
  std::atomic<bool> done{false};
  JobFunctions jobs{[&](const CancelSignal&, const std::string&, const Logger& log, Config) -> Status {
                      // Ten thousand short lines followed by one 100 KiB line, all logged from the
                      // job's thread.
                      for (int i = 0; i < kLines; ++i) log("   linha %05d de um job longo", i);
                      log("%s", std::string(100 * 1024, 'x'));
                      done = true;
                      return {};
                    },
                    {}};
  session(jobs, [&](Operator& op) {
    op.type(Control::dbEdit, db);
    op.type(Control::cliEdit, "Padaria");
    op.click(Control::startBtn);
    int answered = 0, asked = 0;
    // Pings the window every 50 ms for up to 600 rounds (more than 30 s) while the log floods.
    // Every ping must be answered within 2 s.
    while (op.boxes().empty() && asked < 600) {
      ++asked;
      if (op.responsive(2000)) ++answered;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(answered, asked);
    ASSERT_FALSE(op.boxes().empty());
    LRESULT lines = SendMessageW(op.hwnd(Control::logView), EM_GETLINECOUNT, 0, 0);
    EXPECT_GE(lines, kLines + 4);  // Destino, header, the lines, the long line, OK
    std::string log = op.text(Control::logView);
    EXPECT_NE(log.find("   linha 00000 de um job longo"), std::string::npos);
    EXPECT_NE(log.find("   linha 09999 de um job longo"), std::string::npos);
    // The long line is all there, broken into pieces for the pane.
    auto first = log.find('x'), last = log.rfind('x');
    ASSERT_NE(first, std::string::npos);
    std::string longLine = log.substr(first, last - first + 1);
    // Strips the line breaks the pane inserted before comparing with the original 100 KiB.
    std::erase(longLine, '\r');
    std::erase(longLine, '\n');
    EXPECT_EQ(longLine, std::string(100 * 1024, 'x'));
    EXPECT_TRUE(log.ends_with("  OK: Cópia enviada e confirmada pelo MEGA.\r\n"));
  });
}

TEST_F(WindowTest, ClosingWhileBusyAsksNoKeepsTheJobYesEndsIt) {
  GatedJob job;
  HWND window = nullptr;
  session({job.full(), {}}, [&](Operator& op) {
    window = tk->window();
    op.type(Control::dbEdit, db);
    op.type(Control::cliEdit, "Padaria");
    op.click(Control::startBtn);
    ASSERT_TRUE(op.waitFor([&] { return job.running.load(); }));

    // Answering No to the close question must keep both the window and the job.
    tk->yesAnswer = false;
    op.close();
    ASSERT_TRUE(op.waitFor([&] { return !op.boxes().empty(); }));
    EXPECT_EQ(op.boxes()[0].text, "Uma cópia ou envio está em andamento.\nDeseja cancelar e sair?");
    EXPECT_TRUE(op.boxes()[0].yesNo);
    // A 300 ms pause shows that nothing changes after the No.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(job.running);
    EXPECT_FALSE(job.canceled);

    // Yes: the window, disabled, waits for the job to clean up, then closes
    // by itself, with no result box.
    job.cleanup = 1500ms;
    tk->yesAnswer = true;
    op.close();
    // Waits until the window is disabled or gone. At that moment it must still exist, and the job
    // must not have finished cleaning up.
    ASSERT_TRUE(op.waitFor([&] { return !IsWindow(window) || !IsWindowEnabled(window); }));
    EXPECT_TRUE(IsWindow(window)) << "closed before the job had cleaned up";
    EXPECT_FALSE(job.cleanedUp);
    EXPECT_EQ(op.text(Control::status), "Cancelando... removendo os arquivos temporários.");
    EXPECT_TRUE(op.waitFor([&] { return !IsWindow(window); }));
    EXPECT_TRUE(job.cleanedUp);
    // Two boxes in all, the two close questions; no result box appears.
    EXPECT_EQ(op.boxes().size(), 2u);
  });
  // The loop ended with the job still going; its signal has fired.
  for (int i = 0; i < 100 && !job.canceled; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(job.canceled);
}

TEST_F(WindowTest, AJobEndingUnderTheCloseQuestionShowsItsResultOnlyAfterTheAnswer) {
  GatedJob job;
  session({job.full(), {}}, [&](Operator& op) {
    op.type(Control::dbEdit, db);
    op.type(Control::cliEdit, "Padaria");
    op.click(Control::startBtn);
    ASSERT_TRUE(op.waitFor([&] { return job.running.load(); }));

    // From here on, real system boxes are shown and answered by posting commands to them.
    tk->realBoxes = true;
    op.close();
    ASSERT_TRUE(op.waitFor([&] { return op.openBoxes().size() == 1; }));
    HWND question = op.openBoxes()[0];
    EXPECT_EQ(op.boxText(question), "Uma cópia ou envio está em andamento.\nDeseja cancelar e sair?");
    job.release = true;  // the job ends while the question is on screen
    ASSERT_TRUE(op.waitFor([&] { return !job.running; }));
    std::this_thread::sleep_for(700ms);  // its result's turn in the queue comes and goes
    // Only the question is on screen and only one box was recorded, so the job's result is held
    // back.
    EXPECT_EQ(op.openBoxes(), std::vector<HWND>{question}) << "a box opened over the question";
    EXPECT_EQ(op.boxes().size(), 1u);

    // No: the job's result comes now, and the window is idle again.
    PostMessageW(question, WM_COMMAND, IDNO, 0);
    HWND result = nullptr;
    ASSERT_TRUE(op.waitFor([&] {
      auto open = op.openBoxes();
      // The result box is a single visible dialog that is not the question.
      result = open.size() == 1 && open[0] != question ? open[0] : nullptr;
      return result != nullptr;
    }));
    EXPECT_EQ(op.boxText(result), "Cópia enviada e confirmada pelo MEGA.");
    PostMessageW(result, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(op.waitFor([&] { return op.openBoxes().empty(); }));
    // Goes back to simulated boxes before the session's Yes-and-close loop.
    tk->realBoxes = false;
    EXPECT_TRUE(op.waitFor([&] { return op.enabled(Control::startBtn); }));
    EXPECT_TRUE(IsWindowEnabled(tk->window()));
    // The job was never cancelled, since the answer was No.
    EXPECT_FALSE(job.canceled);
  });
}

TEST_F(WindowTest, FocusTabOrderAndStatusWidthFollowTheOperator) {
  session({}, [&](Operator& op) {
    // The client field has the focus, and Tab goes as the fields stand.
    EXPECT_TRUE(op.waitFor([&] { return op.focused() == op.hwnd(Control::cliEdit); }))
        << "focus starts elsewhere";
    // The expected Tab cycle; the modulo wraps from the log pane back to the client field.
    const Control order[] = {Control::cliEdit, Control::dbEdit, Control::browseBtn,
                             Control::startBtn, Control::resendBtn, Control::logView};
    for (std::size_t i = 0; i < std::size(order); ++i) {
      HWND next = GetNextDlgTabItem(tk->window(), op.hwnd(order[i]), FALSE);
      EXPECT_EQ(next, op.hwnd(order[(i + 1) % std::size(order)])) << "after control " << i;
    }
    // The Tab key itself, through the window's loop.
    for (Control expected : {Control::dbEdit, Control::browseBtn, Control::startBtn}) {
      // Posting WM_KEYDOWN to the focused control routes the key through the window's own loop,
      // which must move focus on Tab.
      PostMessageW(op.focused(), WM_KEYDOWN, VK_TAB, 0);
      EXPECT_TRUE(op.waitFor([&] { return op.focused() == op.hwnd(expected); }, 3s))
          << "Tab did not reach control " << static_cast<int>(expected);
    }

    // The status label runs from the margin to the clock.
    UINT dpi = tk->dpi();
    POINT origin{0, 0};
    ClientToScreen(tk->window(), &origin);
    RECT status = op.rect(Control::status), timer = op.rect(Control::timer);
    RECT client;
    GetClientRect(tk->window(), &client);
    // Sizes are 96-dpi values scaled with MulDiv, which rounds. At 144 dpi the 9 px margin becomes
    // 13.5, rounded to 14.
    EXPECT_EQ(status.left - origin.x, MulDiv(9, dpi, 96));
    // A 6 px gap separates the status label from the clock, and the clock ends at the right
    // margin.
    EXPECT_EQ(status.right + MulDiv(6, dpi, 96), timer.left);
    EXPECT_EQ(timer.right - origin.x, client.right - MulDiv(9, dpi, 96));

    // The window starts at its size, inside the monitor's work area.
    RECT window;
    GetWindowRect(tk->window(), &window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(tk->window(), MONITOR_DEFAULTTONEAREST), &monitor));
    RECT inside{};
    IntersectRect(&inside, &window, &monitor.rcWork);
    EXPECT_TRUE(EqualRect(&inside, &window)) << "the window starts outside the work area";
    // The exact starting size, 780 by 560 scaled, is checked only when the work area can hold it.
    if (monitor.rcWork.right - monitor.rcWork.left >= MulDiv(780, dpi, 96) &&
        monitor.rcWork.bottom - monitor.rcWork.top >= MulDiv(560, dpi, 96)) {
      EXPECT_EQ(window.right - window.left, MulDiv(780, dpi, 96));
      EXPECT_EQ(window.bottom - window.top, MulDiv(560, dpi, 96));
    }
  });
}

TEST(WindowPlace, TheStartingSizeFitsTheWorkArea) {
  struct Case {
    const char* what;
    RECT proposed;
    SIZE wanted;
    RECT work;
    RECT expected;
  } cases[] = {
      {"fits where proposed", {100, 100, 0, 0}, {780, 560}, {0, 0, 1280, 1000}, {100, 100, 880, 660}},
      {"larger than the screen", {100, 100, 0, 0}, {1170, 840}, {0, 0, 1024, 728}, {0, 0, 1024, 728}},
      {"taller than the screen", {30, 30, 0, 0}, {780, 840}, {0, 0, 1366, 728}, {30, 0, 810, 728}},
      {"past the right and bottom", {900, 700, 0, 0}, {780, 560}, {0, 0, 1280, 1000}, {500, 440, 1280, 1000}},
      {"task bar at the top of a second monitor", {0, 0, 0, 0}, {780, 560}, {1280, 40, 2560, 1024},
       {1280, 40, 2060, 600}},
  };
  // A window that fits keeps its place. One larger than the work area is cut down to it. One past
  // the right and bottom edges is moved back, to 1280 − 780 = 500 and 1000 − 560 = 440. One
  // proposed outside a second monitor's work area moves to that area's corner.
  for (const auto& c : cases) {
    RECT got = FitToWorkArea(c.proposed, c.wanted, c.work);
    EXPECT_TRUE(EqualRect(&got, &c.expected))
        << c.what << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
}

TEST_F(WindowTest, LayoutFollowsADpiChange) {
  session({}, [&](Operator& op) {
    auto height = [&](Control c) {
      RECT r = op.rect(c);
      return r.bottom - r.top;
    };
    auto width = [&](Control c) {
      RECT r = op.rect(c);
      return r.right - r.left;
    };
    // Sizes and margins are checked as 96-dpi values scaled to the current dpi.
    UINT dpi = tk->dpi();
    EXPECT_EQ(height(Control::startBtn), MulDiv(34, dpi, 96));
    EXPECT_EQ(width(Control::startBtn), MulDiv(210, dpi, 96));
    EXPECT_EQ(width(Control::logo), MulDiv(333, dpi, 96));
    RECT client;
    GetClientRect(tk->window(), &client);
    POINT origin{0, 0};
    ClientToScreen(tk->window(), &origin);
    EXPECT_EQ(op.rect(Control::logo).left - origin.x, MulDiv(9, dpi, 96));  // the margin

    RECT window;
    GetWindowRect(tk->window(), &window);
    // A suggested rectangle twice the current size, carried by the DPI change message.
    RECT suggested{window.left, window.top, window.left + 2 * (window.right - window.left),
                   window.top + 2 * (window.bottom - window.top)};
    // The message is sent, not posted, so the layout has been redone by the time SendMessageW
    // returns.
    SendMessageW(tk->window(), WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(tk->dpi(), 2 * dpi);
    EXPECT_EQ(height(Control::startBtn), MulDiv(34, 2 * dpi, 96));
    EXPECT_EQ(width(Control::logo), MulDiv(333, 2 * dpi, 96));
    // Resets origin to 0,0 and converts it again, since the window may have moved.
    ClientToScreen(tk->window(), &(origin = {0, 0}));
    EXPECT_EQ(op.rect(Control::logo).left - origin.x, MulDiv(9, 2 * dpi, 96));
  });
}

}  // namespace
}  // namespace quillmore
