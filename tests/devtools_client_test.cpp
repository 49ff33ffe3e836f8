/*
 * Exercises the browser client against a real browser and against shell scripts that pose as one.
 * It covers starting and its failures, cancellation through CancelSignal, per-command deadlines,
 * navigation, script evaluation, DOM and input commands, event listening, screenshots and base64
 * decoding. Tests that leave the browser usable share one TestBrowser created once per suite,
 * while those that close, cancel or kill it start their own. After a browser ends, the test checks
 * by profile path or a command-line marker that none of its processes remain.
 */
#include "devtools.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <thread>

#include "browser_fixture.h"
#include "devtools_commands.h"

namespace quillmore {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::noProcessesWith;
using testing::pageUrl;
using testing::processesWith;
using testing::TestBrowser;
using Clock = std::chrono::steady_clock;

// Kills every process whose command line holds `marker`, as an operator
// closing the browser window would end it.
void killAllWith(const std::string& marker) {
  // Every all-digit entry in /proc is a process id. Its cmdline file holds the arguments joined by
  // NUL bytes, and the marker is searched in those raw bytes. SIGKILL gives the process no chance
  // to shut down in an orderly way.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testing::readFile(entry.path().string() + "/cmdline");
    if (cmdline.find(marker) != std::string::npos) ::kill(std::stoi(name), SIGKILL);
  }
}

// A loopback port that nothing listens on (just freed by the system).
int closedPort() {
  // Binding to port 0 on loopback, since the address is zero-initialised, lets the system pick a
  // free port. getsockname reads the chosen port back, and closing the socket leaves it with no
  // listener, so a connection to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One browser for the cases that leave it in a usable state.
class DevtoolsShared : public ::testing::Test {
 protected:
  // Created once for all DevtoolsShared tests and freed in TearDownTestSuite. Each test must
  // therefore leave the tab in a usable state, for example by turning off any interception or
  // bypass it switched on.
  static void SetUpTestSuite() {
    shared_ = new TestBrowser;
    shared_->start();
  }
  static void TearDownTestSuite() {
    // The profile path is copied before the delete because it is needed afterwards. It is the
    // marker that noProcessesWith looks for in process command lines.
    std::string profile = shared_->profile.path();
    delete shared_;
    EXPECT_TRUE(noProcessesWith(profile)) << "Chromium left running";
  }
  void SetUp() override {
    // If the shared start failed, every test stops here instead of failing on a null browser.
    ASSERT_TRUE(shared_->browser) << "Chromium did not start";
  }
  const Tab& tab() { return shared_->tab(); }
  void open(const std::string& page) {
    // Each navigation gets its own 20-second deadline from withTimeout, and a failed load stops
    // the test with the browser's error text.
    auto status = navigate(tab().withTimeout(20s), pageUrl(page));
    ASSERT_TRUE(status.has_value()) << status.error().text();
  }

  static TestBrowser* shared_;
};
TestBrowser* DevtoolsShared::shared_ = nullptr;

TEST(DevtoolsStart, AttachesToTheFirstPageAndLeavesNoProcessBehind) {
  TestBrowser b;
  b.start();
  ASSERT_TRUE(b.browser);
  // The endpoint must be a WebSocket address on loopback, and the profile path must show up in
  // live processes.
  EXPECT_TRUE(b.browser->endpoint().starts_with("ws://127.0.0.1:")) << b.browser->endpoint();
  EXPECT_GT(processesWith(b.profile.path()), 0);
  // The first tab is the blank page the browser was started with.
  auto href = evaluate(b.tab().withTimeout(10s), "location.href");
  ASSERT_TRUE(href.has_value()) << href.error().text();
  EXPECT_EQ(*href, "about:blank");

  // A second client reaches the same page through the endpoint; closing it
  // only disconnects.
  auto second = Browser::Connect(b.browser->endpoint(), CancelSignal());
  ASSERT_TRUE(second.has_value()) << second.error().text();
  auto set = evaluate((*second)->tab().withTimeout(10s), "window.marca = 'segundo cliente'");
  ASSERT_TRUE(set.has_value()) << set.error().text();
  (*second)->Close();
  auto seen = evaluate(b.tab().withTimeout(10s), "window.marca");
  ASSERT_TRUE(seen.has_value()) << seen.error().text();
  EXPECT_EQ(*seen, "segundo cliente");
  EXPECT_FALSE(b.tab().signal().fired());

  // Closing the owning client ends the browser's processes and fires the tab signal. After that,
  // commands on the tab fail at once.
  b.browser->Close();
  EXPECT_TRUE(noProcessesWith(b.profile.path()));
  EXPECT_TRUE(b.tab().signal().fired());
  // A closed browser answers with an error, at once.
  EXPECT_FALSE(evaluate(b.tab(), "1").has_value());
}

TEST(DevtoolsStart, FailuresOfTheStart) {
  struct Case {
    const char* name;
    // The marker passed as $0 becomes part of the shell's command line. That lets noProcessesWith
    // find any process the case leaves behind.
    std::vector<std::string> script;  // run by /bin/sh -c, with the marker as $0
    std::string expected;             // the error text, or its start
    bool exact;
  };
  const Case cases[] = {
      {"silent", {"sleep 60"}, "websocket url timeout reached", true},
      {"exits", {"echo primeira linha; echo 'segunda linha' >&2; exit 3"},
       "chrome failed to start:\nprimeira linha\nsegunda linha\n", true},
      {"no line break at the end", {"printf 'sem quebra'"}, "chrome failed to start:\nsem quebra", true},
      {"malformed endpoint", {"echo 'DevTools listening on http://127.0.0.1:1/x'; sleep 60"},
       "endereço do DevTools inválido", false},
      {"nothing listens", {"echo 'DevTools listening on ws://127.0.0.1:1/devtools/browser/x'; sleep 60"},
       "conexão com o navegador", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The process id and the case's index in the table make each marker distinct between cases and
    // between concurrent runs.
    std::string marker = "quillmore-start-" + std::to_string(::getpid()) + "-" + std::to_string(&c - cases);
    LaunchOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", c.script[0], marker};
    // The silent and sleeping scripts never print a usable endpoint. This limit is what ends them,
    // so each case finishes in about 1.5 seconds instead of 60.
    options.endpointTimeout = 1500ms;
    auto started = Clock::now();
    auto browser = Browser::Start(options, CancelSignal());
    ASSERT_FALSE(browser.has_value());
    if (c.exact) {
      EXPECT_EQ(browser.error().text(), c.expected);
    } else {
      EXPECT_TRUE(browser.error().text().starts_with(c.expected)) << browser.error().text();
    }
    EXPECT_LT(Clock::now() - started, 15s);  // bounded by the limit, not by the program
    EXPECT_TRUE(noProcessesWith(marker));
  }

  // A program that does not exist fails to start, and the error must name the path that was tried.
  LaunchOptions missing;
  missing.program = "/nonexistent/chromium";
  auto browser = Browser::Start(missing, CancelSignal());
  ASSERT_FALSE(browser.has_value());
  EXPECT_NE(browser.error().text().find("/nonexistent/chromium"), std::string::npos) << browser.error().text();
}

TEST(DevtoolsStart, CancelledJobEndsTheStart) {
  std::string marker = "quillmore-cancelled-start-" + std::to_string(::getpid());
  LaunchOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "sleep 60", marker};
  CancelSignal job;
  // The copied signal is fired from another thread while Start is still waiting for an endpoint
  // that "sleep 60" never prints. The test relies on the copy and the original sharing one state.
  std::thread firer([job] {
    std::this_thread::sleep_for(300ms);
    job.fire();
  });
  auto browser = Browser::Start(options, job);
  firer.join();
  ASSERT_FALSE(browser.has_value());
  EXPECT_TRUE(browser.error().isCanceled());
  EXPECT_TRUE(noProcessesWith(marker));
}

TEST(DevtoolsCancel, CancellingTheJobMidCommandEndsTheBrowser) {
  TestBrowser b;
  b.start();
  ASSERT_TRUE(b.browser);
  std::thread firer([job = b.job] {
    std::this_thread::sleep_for(500ms);
    job.fire();
  });
  // The promise never settles, and the third argument asks evaluate to wait for it. So only the
  // job's cancellation, fired after 500 ms, can end the call.
  auto value = evaluate(b.tab(), "new Promise(() => {})", true);
  firer.join();
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().isCanceled());
  EXPECT_EQ(value.error().text(), "context canceled");
  // The browser is ended by the cancellation itself, before Close().
  EXPECT_TRUE(noProcessesWith(b.profile.path()));
  EXPECT_TRUE(b.tab().signal().fired());
}

TEST(DevtoolsCancel, BrowserKilledFromOutsideFiresTheTabContext) {
  TestBrowser b;
  b.start();
  ASSERT_TRUE(b.browser);
  std::atomic<bool> done{false};
  // The result is written by the waiter thread and read only after join, which orders the two. The
  // done flag is atomic because it is read while the thread still runs.
  Result<json> value = json();
  std::thread waiter([&] {
    value = evaluate(b.tab(), "new Promise(() => {})", true);
    done = true;
  });
  std::this_thread::sleep_for(300ms);
  // After 300 ms the never-settling promise must still be pending, so the kill below happens
  // mid-command.
  EXPECT_FALSE(done);
  killAllWith(b.profile.path());
  // Killing the processes from outside must fire the tab's signal within 10 seconds. The pending
  // evaluate then fails as canceled rather than hanging.
  EXPECT_TRUE(b.tab().signal().waitFor(10s));
  waiter.join();
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().isCanceled()) << value.error().text();
  b.browser->Close();
  EXPECT_TRUE(noProcessesWith(b.profile.path()));
}

TEST_F(DevtoolsShared, CommandPastItsDeadlineFailsAndTheTabStaysUsable) {
  auto started = Clock::now();
  // Only this call carries the 300 ms deadline. The next call uses the same shared tab with its
  // own 10-second deadline, and must get 6 * 7 = 42 back.
  auto value = evaluate(tab().withTimeout(300ms), "new Promise(() => {})", true);
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().isDeadlineExceeded());
  EXPECT_EQ(value.error().text(), "context deadline exceeded");
  EXPECT_LT(Clock::now() - started, 5s);
  auto after = evaluate(tab().withTimeout(10s), "6 * 7");
  ASSERT_TRUE(after.has_value()) << after.error().text();
  EXPECT_EQ(*after, 42);
  // Wrapping keeps the kind for the callers that look for it.
  EXPECT_TRUE(value.error().wrap("a página do MEGA não carregou").isDeadlineExceeded());
}

TEST_F(DevtoolsShared, NavigationWaitsForTheLoadAndReportsFailures) {
  open("late_element.html");
  auto state = evaluate(tab().withTimeout(10s), "document.readyState");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, "complete");

  struct Case {
    std::string url;
    std::string error;
  };
  // Each failed load is reported as "page load error" plus the browser's network error name. The
  // cases are a missing file, a port nothing listens on (from closedPort) and a name in the
  // .invalid domain, which never resolves.
  const Case failures[] = {
      {pageUrl("nao-existe.html"), "page load error net::ERR_FILE_NOT_FOUND"},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", "page load error net::ERR_CONNECTION_REFUSED"},
      {"http://nome-que-nao-existe.invalid/", "page load error net::ERR_NAME_NOT_RESOLVED"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.url);
    auto status = navigate(tab().withTimeout(20s), f.url);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().text(), f.error);
  }
}

TEST_F(DevtoolsShared, WaitsForASelectorToExist) {
  open("late_element.html");
  // The element is added by the page only after the load, so it is absent right after navigation
  // and waitForSelector has to poll for it.
  auto absent = evaluate(tab().withTimeout(10s), "!!document.getElementById('late')");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, false);
  auto status = waitForSelector(tab().withTimeout(10s), "#late");
  ASSERT_TRUE(status.has_value()) << status.error().text();

  // A selector that never matches runs into the 400 ms deadline. A malformed one must fail with a
  // different error well before its 5 seconds.
  auto never = waitForSelector(tab().withTimeout(400ms), "#nunca");
  ASSERT_FALSE(never.has_value());
  EXPECT_TRUE(never.error().isDeadlineExceeded());
  auto invalid = waitForSelector(tab().withTimeout(5s), "[[[");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_FALSE(invalid.error().isDeadlineExceeded()) << "a bad selector is refused at once";
}

TEST_F(DevtoolsShared, EvaluatesByValueAndByReference) {
  open("inputs.html");
  const Tab t = tab().withTimeout(10s);
  auto object = evaluate(t, "({a: [1, 'dois'], b: null, c: 'ação'})");
  ASSERT_TRUE(object.has_value()) << object.error().text();
  EXPECT_EQ(*object, json({{"a", {1, "dois"}}, {"b", nullptr}, {"c", "ação"}}));

  auto promised = evaluate(t, "new Promise(r => setTimeout(() => r('pronto'), 100))", true);
  ASSERT_TRUE(promised.has_value()) << promised.error().text();
  EXPECT_EQ(*promised, "pronto");

  auto thrown = evaluate(t, "(() => { throw new Error('falhou de propósito'); })()");
  ASSERT_FALSE(thrown.has_value());
  EXPECT_NE(thrown.error().text().find("falhou de propósito"), std::string::npos) << thrown.error().text();
  auto rejected = evaluate(t, "Promise.reject(new Error('rejeitada'))", true);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_NE(rejected.error().text().find("rejeitada"), std::string::npos) << rejected.error().text();
  // A text cut inside a surrogate pair still comes back, whatever the browser
  // makes of the lone half.
  auto lone = evaluate(t, "'😀'.slice(0, 1) + 'fim'");
  ASSERT_TRUE(lone.has_value()) << lone.error().text();
  EXPECT_TRUE(lone->get<std::string>().ends_with("fim"));
  auto undefinedValue = evaluate(t, "undefined");
  EXPECT_FALSE(undefinedValue.has_value());

  // By reference: an object id that later calls can use.
  auto ref = evaluateRaw(t, "document.getElementById('f')", EvalOptions{false, false});
  ASSERT_TRUE(ref.has_value()) << ref.error().text();
  std::string objectId = (*ref)["result"].value("objectId", "");
  ASSERT_FALSE(objectId.empty()) << ref->dump();
  auto id = callFunctionOn(t, "function(suffix) { return this.id + suffix; }", objectId, json::array({"!"}));
  ASSERT_TRUE(id.has_value()) << id.error().text();
  EXPECT_EQ(*id, "f!");
  auto none = evaluateRaw(t, "null", EvalOptions{false, false});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE((*none)["result"].contains("objectId"));
  auto threw = evaluateRaw(t, "nope()", EvalOptions{false, false});
  ASSERT_TRUE(threw.has_value());
  EXPECT_TRUE(threw->contains("exceptionDetails"));
  EXPECT_NE(exceptionText((*threw)["exceptionDetails"]).find("nope"), std::string::npos);
}

TEST_F(DevtoolsShared, DomCommandsSetFilesAndDispatchInput) {
  open("inputs.html");
  const Tab t = tab().withTimeout(15s);
  testing::TestDir dir;
  std::string file = dir / "cópia de teste.zip";
  testing::writeFile(file, "conteúdo");

  auto root = documentNode(t);
  ASSERT_TRUE(root.has_value()) << root.error().text();
  // querySelector answers node id 0, not an error, when nothing matches, so callers must test for
  // 0.
  auto input = querySelector(t, *root, "#f");
  ASSERT_TRUE(input.has_value());
  ASSERT_NE(*input, 0);
  auto missing = querySelector(t, *root, "#nao-tem");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, 0);

  auto model = getBoxModel(t, *input);
  ASSERT_TRUE(model.has_value()) << model.error().text();
  EXPECT_EQ(model->value("width", 0), 300);
  auto object = resolveNode(t, *input);
  ASSERT_TRUE(object.has_value());
  ASSERT_TRUE(setFileInputFiles(t, {file}, *object).has_value());
  auto names = evaluate(t, "[...document.getElementById('f').files].map(f => f.name + ':' + f.size)");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, json::array({"cópia de teste.zip:9"}));

  // Drag and drop of the file onto the drop zone's centre.
  auto dropNode = querySelector(t, *root, "#drop");
  ASSERT_TRUE(dropNode.has_value());
  auto quads = getContentQuads(t, *dropNode);
  ASSERT_TRUE(quads.has_value() && !quads->empty());
  const auto& q = quads->front();
  // The centre of the first quad is the mean of its four corners: x from indexes 0, 2, 4 and 6, y
  // from 1, 3, 5 and 7. For the quad (10,20, 110,20, 110,60, 10,60) that gives (60, 40).
  double x = (q[0] + q[2] + q[4] + q[6]) / 4, y = (q[1] + q[3] + q[5] + q[7]) / 4;
  // The three drag events are sent in this order, each carrying the same file list, at the drop
  // zone's centre.
  for (const char* type : {"dragEnter", "dragOver", "drop"}) {
    auto status = dispatchDragEvent(t, type, x, y, {file});
    ASSERT_TRUE(status.has_value()) << type << ": " << status.error().text();
  }
  auto dropped = evaluate(t, "window.dropped");
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(*dropped, json::array({"cópia de teste.zip"}));

  // A mouse click on a button below the first screen, after scrolling to it.
  auto button = querySelector(t, *root, "#b");
  ASSERT_TRUE(button.has_value());
  ASSERT_TRUE(scrollIntoViewIfNeeded(t, *button).has_value());
  auto buttonQuads = getContentQuads(t, *button);
  ASSERT_TRUE(buttonQuads.has_value() && !buttonQuads->empty());
  const auto& bq = buttonQuads->front();
  // The button's top edge must lie inside the 800-pixel-high window after scrolling, or the mouse
  // events would miss it.
  EXPECT_LT(bq[1], 800) << "the button was scrolled into the viewport";
  // Takes the midpoint of opposite corners 0 and 2 (indexes 0/1 and 4/5). For an unrotated box
  // this is its centre.
  double bx = (bq[0] + bq[4]) / 2, by = (bq[1] + bq[5]) / 2;
  ASSERT_TRUE(dispatchMouseEvent(t, "mousePressed", bx, by).has_value());
  ASSERT_TRUE(dispatchMouseEvent(t, "mouseReleased", bx, by).has_value());
  auto clicks = evaluate(t, "window.clicks");
  ASSERT_TRUE(clicks.has_value());
  EXPECT_EQ(*clicks, json::array({true}));

  // A refused command carries the browser's message.
  auto refused = getBoxModel(t, 999999);
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().text().empty());
}

TEST_F(DevtoolsShared, FileChooserEventsReachTheListener) {
  open("inputs.html");
  const Tab t = tab().withTimeout(15s);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<long long> nodes;
  // The listener runs on another thread. It stores each fileChooserOpened node id under the mutex
  // and wakes the waiting test through the condition variable.
  auto subscription = t.listen([&](const std::string& method, const json& params) {
    if (method != "Page.fileChooserOpened") return;
    std::lock_guard lock(mu);
    nodes.push_back(params.value("backendNodeId", 0LL));
    cv.notify_all();
  });
  // With interception on, the click at (100, 50) raises a fileChooserOpened event instead of
  // opening a dialog.
  ASSERT_TRUE(setInterceptFileChooserDialog(t, true).has_value());
  ASSERT_TRUE(dispatchMouseEvent(t, "mousePressed", 100, 50).has_value());
  ASSERT_TRUE(dispatchMouseEvent(t, "mouseReleased", 100, 50).has_value());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !nodes.empty(); })) << "no Page.fileChooserOpened";
    EXPECT_NE(nodes.front(), 0);
  }
  // The node the event names takes the file like the input itself.
  testing::TestDir dir;
  std::string file = dir / "escolhido.zip";
  testing::writeFile(file, "x");
  ASSERT_TRUE(setFileInputFilesByNode(t, {file}, nodes.front()).has_value());
  auto names = evaluate(t, "[...document.getElementById('f').files].map(f => f.name)");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, json::array({"escolhido.zip"}));

  // After the subscription ends, no further event reaches it.
  subscription.reset();
  std::size_t seen = nodes.size();
  ASSERT_TRUE(dispatchMouseEvent(t, "mousePressed", 100, 50).has_value());
  ASSERT_TRUE(dispatchMouseEvent(t, "mouseReleased", 100, 50).has_value());
  ASSERT_TRUE(evaluate(t, "1").has_value());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(nodes.size(), seen);
  // Interception is switched off again because the browser is shared with later tests.
  ASSERT_TRUE(setInterceptFileChooserDialog(t, false).has_value());
}

TEST_F(DevtoolsShared, BypassingTheContentPolicyAppliesToTheNextDocument) {
  // The page's policy forbids every script of its own; a script element that
  // a page script adds does not run unless the policy is bypassed.
  const char* addScript =
      "(() => { const s = document.createElement('script'); s.textContent = 'window.ran = true';"
      " document.body.append(s); return window.ran === true; })()";
  open("csp.html");
  const Tab t = tab().withTimeout(10s);
  auto blocked = evaluate(t, addScript);
  ASSERT_TRUE(blocked.has_value()) << blocked.error().text();
  EXPECT_EQ(*blocked, false);
  // The bypass takes effect only for the next document, so the page is loaded again before the
  // script element is added a second time.
  ASSERT_TRUE(setBypassCSP(t, true).has_value());
  open("csp.html");
  auto allowed = evaluate(t, addScript);
  ASSERT_TRUE(allowed.has_value()) << allowed.error().text();
  EXPECT_EQ(*allowed, true);
  // The bypass is switched off again for the tests that share this browser.
  ASSERT_TRUE(setBypassCSP(t, false).has_value());
}

TEST_F(DevtoolsShared, FullPageScreenshotOfSeveralMegabytes) {
  open("noise.html");
  // The third option asks for the whole page. The PNG must be over 4 MiB, and its size in the IHDR
  // header must be the full page size.
  auto png = captureScreenshot(tab().withTimeout(60s), ScreenshotOptions{"png", 0, true});
  ASSERT_TRUE(png.has_value()) << png.error().text();
  EXPECT_GT(png->size(), 4u * 1024 * 1024);
  // The PNG header is an 8-byte signature, a 4-byte chunk length and the "IHDR" tag, then width at
  // offset 16 and height at offset 20. Checking for more than 24 bytes keeps be32(20) inside the
  // string.
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Reads four bytes at `at` as a big-endian unsigned number. Each byte is cast to unsigned char
  // first so that bytes of 0x80 and above do not sign-extend.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>((*png)[at]) << 24) | (static_cast<unsigned char>((*png)[at + 1]) << 16) |
           (static_cast<unsigned char>((*png)[at + 2]) << 8) | static_cast<unsigned char>((*png)[at + 3]);
  };
  EXPECT_EQ(be32(16), 1100u);  // IHDR width
  EXPECT_EQ(be32(20), 3000u);  // IHDR height: the whole page, not the 800-pixel window

  auto jpeg = captureScreenshot(tab().withTimeout(60s), ScreenshotOptions{"jpeg", 80, true});
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().text();
  // A JPEG starts with the FF D8 start marker, followed by another marker byte FF.
  EXPECT_EQ(jpeg->substr(0, 3), std::string("\xff\xd8\xff", 3));
}

// Padding is optional. An empty input decodes to an empty string, while a character outside the
// alphabet ("*") or a lone character, whose 6 bits cannot form a byte, is an error.
TEST(Base64, DecodesWithAndWithoutPadding) {
  EXPECT_EQ(decodeBase64("aGVsbG8="), "hello");
  EXPECT_EQ(decodeBase64("aGVsbG8"), "hello");
  EXPECT_EQ(decodeBase64("/+8="), std::string("\xff\xef"));
  EXPECT_EQ(decodeBase64(""), "");
  EXPECT_FALSE(decodeBase64("aGV*bG8=").has_value());
  EXPECT_FALSE(decodeBase64("a").has_value());
}

}  // namespace
}  // namespace quillmore
