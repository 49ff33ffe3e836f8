// The main window on the Win32 API: the controls from a declarative
// description, laid out by box_layout at the monitor's DPI, the queue of
// functions for the window thread, message boxes and the open-file dialog.
#include "gui_windows.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "box_layout.h"
#include "config.h"
#include "gui_windows_images.h"
#include "resource_ids.h"
#include "win_compat.h"
#include "win_text.h"

namespace quillmore {

namespace {

// Window classes registered once in create(); kImageClass also serves as a control class in
// kControls and is matched by name in layout's measuring.
constexpr wchar_t kMainClass[] = L"QuillmoreMainWindow";
constexpr wchar_t kQueueClass[] = L"QuillmoreQueue";
constexpr wchar_t kImageClass[] = L"QuillmoreImage";
// Posted to the message-only queue window to run drainQueue on the window thread.
constexpr UINT kRunQueue = WM_APP + 1;
// A control's ID is kFirstControlId plus its Control index: startBtn, index 3, gets 103, and
// handle() subtracts 100 to map a click back to it.
constexpr int kFirstControlId = 100;
// How long one turn of the queue may run before input gets its turn.
constexpr DWORD kDrainSliceMs = 30;

// Picks which of the five fonts makeFonts gives a control.
enum class FontKind { base, title, status, timer, log };

// One control of the window, sizes in 1/96 inch.
struct ControlSpec {
  Control id;
  const wchar_t* className;
  const wchar_t* text;
  DWORD style;
  DWORD exStyle;
  FontKind font;
  // minWidth and minHeight are floors for layout; the logo depends on them entirely because it
  // measures 0 by 0.
  int minWidth = 0, minHeight = 0;
  // The grow and shrink flags go straight into BoxItem; hidden only sets the starting value of
  // hidden_, which setVisible later changes.
  bool growWidth = false, growHeight = false, shrinkWidth = false, hidden = false;
  int limit = 0;  // most characters a field takes; 0: the control's default
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE;

// The controls, in the order of Control.
const ControlSpec kControls[] = {
    {Control::dbEdit, L"EDIT", L"", kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
     FontKind::base, 0, 0, true},
    {Control::cliEdit, L"EDIT", L"", kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
     FontKind::base, 0, 0, false, false, false, false, 60},
    {Control::browseBtn, L"BUTTON", L"Procurar...", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
     FontKind::base},
    {Control::startBtn, L"BUTTON", L"Iniciar cópia e envio", kChild | WS_TABSTOP | BS_PUSHBUTTON,
     0, FontKind::base, 210, 34},
    {Control::resendBtn, L"BUTTON", L"Reenviar ZIP...", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
     FontKind::base, 140, 34},
    {Control::status, L"STATIC", L"Pronto.", kLabel | SS_ENDELLIPSIS, 0, FontKind::status, 0, 0,
     true, false, true},
    {Control::timer, L"STATIC", L"", kLabel | SS_RIGHT, 0, FontKind::timer},
    {Control::bar, PROGRESS_CLASSW, L"", WS_CHILD | PBS_MARQUEE, 0, FontKind::base, 0, 0, false,
     false, false, true},
    {Control::logView, L"EDIT", L"",
     kChild | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
     WS_EX_CLIENTEDGE, FontKind::log, 0, 0, false, true},
    {Control::logo, kImageClass, L"", kChild, 0, FontKind::base, 333, 72},
    {Control::title, L"STATIC", L"Cópia de Banco", kLabel | SS_RIGHT, 0, FontKind::title},
    {Control::clientLabel, L"STATIC", L"Nome do cliente:", kLabel, 0, FontKind::base},
    {Control::dbLabel, L"STATIC", L"Banco de dados Firebird (.FDB):", kLabel, 0, FontKind::base},
};
// Keeps kControls indexable by Control, as layout's kControls[id] lookup assumes.
static_assert(std::size(kControls) == static_cast<std::size_t>(Control::count));

// Tab goes through these in this order, top to bottom and left to right as
// they stand in the window.
constexpr Control kTabOrder[] = {Control::cliEdit, Control::dbEdit, Control::browseBtn,
                                 Control::startBtn, Control::resendBtn, Control::logView};

// The window's content: a vertical stack, margins 9, spacing 6.
struct Node {
  BoxItem::Kind kind;
  Control id = Control::count;
  int height = 0;  // a space's fixed height
  std::vector<Node> children;
};
// Builders for windowDescription: a control node carries its id, a row carries its children, and a
// space carries its unscaled height.
Node ctl(Control id) { return {BoxItem::Kind::control, id}; }
Node stretch() { return {BoxItem::Kind::stretch}; }
Node space(int height) { return {BoxItem::Kind::space, Control::count, height}; }
Node row(std::vector<Node> children) {
  return {BoxItem::Kind::row, Control::count, 0, std::move(children)};
}

// Built on the first call and kept for the process; layout converts it to BoxItems on every pass.
const std::vector<Node>& windowDescription() {
  static const std::vector<Node> kStack{
      row({ctl(Control::logo), stretch(), ctl(Control::title)}),
      space(6),
      ctl(Control::clientLabel),
      ctl(Control::cliEdit),
      ctl(Control::dbLabel),
      row({ctl(Control::dbEdit), ctl(Control::browseBtn)}),
      row({ctl(Control::startBtn), ctl(Control::resendBtn), stretch()}),
      row({ctl(Control::status), ctl(Control::timer)}),  // the status takes the free width
      ctl(Control::bar),
      ctl(Control::logView),
  };
  return kStack;
}

constexpr int kMargin = 9, kSpacing = 6;
// Sizes in 1/96 inch, passed through scale(); the minimum is applied in WM_GETMINMAXINFO.
constexpr int kStartWidth = 780, kStartHeight = 560, kMinWidth = 620, kMinHeight = 440;

// Reads a control's text and trims it to the count actually copied, which can be fewer than the
// reported length; no text or a failed read gives an empty string.
std::wstring windowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// Line breaks as an edit control shows them: CR LF.
std::wstring withCrLf(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Adds CR only before a bare LF: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is.
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

// The log pane breaks a very long line itself (every character stays): some
// edit controls lay out one huge line so slowly that the window freezes.
constexpr std::size_t kPaneLineLimit = 1024;

// Splits lines longer than kPaneLineLimit: a 2500-character line with no breaks comes out as 1024,
// CR LF, 1024, CR LF, 452 characters; any CR or LF resets the count.
std::wstring paneText(std::wstring_view text) {
  std::wstring lines = withCrLf(text);
  std::wstring out;
  // Leaves room for the added breaks: two characters for each full kPaneLineLimit run.
  out.reserve(lines.size() + lines.size() / kPaneLineLimit * 2);
  std::size_t run = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    wchar_t c = lines[i];
    bool lowSurrogate = c >= 0xDC00 && c <= 0xDFFF;
    // A low surrogate never starts a new line, so a surrogate pair stays together and that line
    // runs one character long.
    if (run >= kPaneLineLimit && c != L'\r' && c != L'\n' && !lowSurrogate) {
      out += L"\r\n";
      run = 0;
    }
    out += c;
    run = (c == L'\r' || c == L'\n') ? 0 : run + 1;
  }
  return out;
}

// Paints the bitmap held in GWLP_USERDATA, set by applyBranding, over the button-face colour; when
// there is no bitmap, only the background is painted.
LRESULT CALLBACK imageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    BITMAP info{};
    if (bitmap && GetObjectW(bitmap, sizeof(info), &info)) {
      // The 96-DPI picture, scaled to the control's size at this DPI.
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, bitmap);
      // AC_SRC_ALPHA expects premultiplied pixels, which is why PngResourceBitmap decodes to
      // PBGRA.
      BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      SetStretchBltMode(dc, HALFTONE);
      AlphaBlend(dc, 0, 0, client.right, client.bottom, memory, 0, 0, info.bmWidth,
                 info.bmHeight, blend);
      // The old bitmap goes back into the memory DC before that DC is deleted, so the logo is
      // never left selected into a destroyed DC.
      SelectObject(memory, old);
      DeleteDC(memory);
    }
    EndPaint(hwnd, &paint);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A negative height asks for that character height in pixels: 10 points at 144 DPI gives
// -MulDiv(10, 144, 72) = -20.
HFONT makeFont(const wchar_t* face, int points, bool bold, UINT dpi) {
  return CreateFontW(-MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0,
                     bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                     face);
}

UINT windowDpi(HWND hwnd) {
  // With no window yet, the 96-DPI baseline is used.
  return hwnd ? dpiForWindow(hwnd) : 96;
}

}  // namespace

WindowsToolkit::WindowsToolkit() = default;

// The windows are destroyed first because the controls still hold the fonts; CoUninitialize runs
// only when CoInitializeEx succeeded, S_FALSE included.
WindowsToolkit::~WindowsToolkit() {
  if (queueWindow_ && IsWindow(queueWindow_)) DestroyWindow(queueWindow_);
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
  for (HFONT font : {baseFont_, titleFont_, statusFont_, timerFont_, logFont_}) {
    if (font) DeleteObject(font);
  }
  if (logoBitmap_) DeleteObject(logoBitmap_);
  if (icon_) DestroyIcon(icon_);
  if (comStarted_) CoUninitialize();
}

// Converts 1/96-inch units to pixels with rounding: at 144 DPI, 24 becomes 36; at 96 DPI, values
// stay the same.
int WindowsToolkit::scale(int units) const {
  return MulDiv(units, static_cast<int>(dpi_), 96);
}

// The order matters: the queue window exists before anything can post, dpi_ comes from the real
// window before fonts and sizes are made, and the controls exist before fonts, tab order and
// layout touch them. Any failure returns early and leaves what was already made for the
// destructor.
Status WindowsToolkit::create(WindowHandlers handlers) {
  handlers_ = std::move(handlers);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

  INITCOMMONCONTROLSEX common{sizeof(common), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);

  // Registration runs once per process and its result is kept, so a later create() sees the same
  // outcome.
  static const bool registered = [instance] {
    WNDCLASSEXW main{};
    main.cbSize = sizeof(main);
    main.lpfnWndProc = &WindowsToolkit::windowProc;
    main.hInstance = instance;
    main.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    main.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    main.lpszClassName = kMainClass;
    main.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    WNDCLASSEXW queue{};
    queue.cbSize = sizeof(queue);
    queue.lpfnWndProc = &WindowsToolkit::queueProc;
    queue.hInstance = instance;
    queue.lpszClassName = kQueueClass;
    WNDCLASSEXW image{};
    image.cbSize = sizeof(image);
    image.lpfnWndProc = imageProc;
    image.hInstance = instance;
    image.lpszClassName = kImageClass;
    return RegisterClassExW(&main) && RegisterClassExW(&queue) && RegisterClassExW(&image);
  }();
  if (!registered) return fail("não foi possível registrar a janela");

  // A message-only window (HWND_MESSAGE) that is never shown; `this` reaches queueProc as the
  // create parameter.
  queueWindow_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 instance, this);
  if (!queueWindow_) return fail("não foi possível criar a fila da janela");

  window_ = CreateWindowExW(0, kMainClass, widen(kWindowTitle).c_str(),
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                            kStartWidth, kStartHeight, nullptr, nullptr, instance, this);
  if (!window_) {
    return fail("não foi possível criar a janela (erro " + std::to_string(GetLastError()) + ")");
  }
  // Fonts and every scale() below depend on this value.
  dpi_ = windowDpi(window_);

  for (const ControlSpec& spec : kControls) {
    int index = static_cast<int>(spec.id);
    // Each control is created at zero size; layout() gives it its place later.
    HWND hwnd = CreateWindowExW(spec.exStyle, spec.className, spec.text, spec.style, 0, 0, 0, 0,
                                window_, reinterpret_cast<HMENU>(INT_PTR{kFirstControlId + index}),
                                instance, nullptr);
    if (!hwnd) return fail("não foi possível criar os controles da janela");
    controls_[index] = hwnd;
    hidden_[index] = spec.hidden;
    if (spec.limit) SendMessageW(hwnd, EM_LIMITTEXT, spec.limit, 0);
  }
  // Needs every control created first, since it sends WM_SETFONT to each of them.
  makeFonts();
  // The log pane keeps every line of a long job: no text limit short of the control's own.
  SendMessageW(control(Control::logView), EM_LIMITTEXT, 0, 0);

  // The dialog manager tabs through the controls in their z-order.
  HWND previous = HWND_TOP;
  // HWND_TOP for the first control, then each one just below the one before, so the z-order
  // follows kTabOrder.
  for (Control c : kTabOrder) {
    SetWindowPos(control(c), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control(c);
  }

  // The starting size, kept inside the monitor's work area (a small laptop
  // screen at 150 % would otherwise lose the buttons below the task bar).
  RECT proposed{};
  // The position the system picked for CW_USEDEFAULT.
  GetWindowRect(window_, &proposed);
  // Used only if both work-area queries fail: the starting size at the origin.
  RECT work{0, 0, scale(kStartWidth), scale(kStartHeight)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    work = monitor.rcWork;
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  }
  RECT start = FitToWorkArea(proposed, {scale(kStartWidth), scale(kStartHeight)}, work);
  SetWindowPos(window_, nullptr, start.left, start.top, start.right - start.left,
               start.bottom - start.top, SWP_NOZORDER | SWP_NOACTIVATE);
  layout();
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  return {};
}

// Example: wanted 1170 by 840, work area 0,0 to 1366,728, proposed left 200: the height drops to
// 728, top clamps to 0, and left clamps to 1366 - 1170 = 196. The clamp bounds never cross, since
// width and height never exceed the work area.
RECT FitToWorkArea(RECT proposed, SIZE wanted, RECT work) {
  LONG width = std::min(wanted.cx, work.right - work.left);
  LONG height = std::min(wanted.cy, work.bottom - work.top);
  LONG left = std::clamp(proposed.left, work.left, work.right - width);
  LONG top = std::clamp(proposed.top, work.top, work.bottom - height);
  return {left, top, left + width, top + height};
}

// The old handles are saved first and deleted only after every control has switched, so no control
// draws with a deleted font.
void WindowsToolkit::makeFonts() {
  HFONT fonts[] = {baseFont_, titleFont_, statusFont_, timerFont_, logFont_};
  baseFont_ = makeFont(L"Segoe UI", 10, false, dpi_);
  titleFont_ = makeFont(L"Segoe UI", 14, true, dpi_);
  statusFont_ = makeFont(L"Segoe UI", 11, true, dpi_);
  timerFont_ = makeFont(L"Consolas", 12, true, dpi_);
  logFont_ = makeFont(L"Consolas", 9, false, dpi_);
  for (const ControlSpec& spec : kControls) {
    HWND hwnd = control(spec.id);
    if (!hwnd) continue;
    HFONT font = spec.font == FontKind::title    ? titleFont_
                 : spec.font == FontKind::status ? statusFont_
                 : spec.font == FontKind::timer  ? timerFont_
                 : spec.font == FontKind::log    ? logFont_
                                                 : baseFont_;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  for (HFONT old : fonts) {
    if (old) DeleteObject(old);
  }
}

// Measures each control's natural size with its current font and turns windowDescription into
// BoxItems. LayoutStack then places them in the client area, all controls are moved in one
// deferred batch, and each is shown or hidden according to hidden_.
void WindowsToolkit::layout() {
  if (!window_) return;
  HDC dc = GetDC(window_);
  // Natural sizes: a button is its text width plus 24 and a line plus 10 high; an edit is 100
  // wide, or 60 high if it grows; a label is its text width plus 2; the logo measures 0, so its
  // minimums decide.
  auto measure = [&](const ControlSpec& spec, HWND hwnd) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    // A control with no font set is measured with baseFont_.
    HGDIOBJ old = SelectObject(dc, font ? font : baseFont_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    std::wstring text = windowText(hwnd);
    SIZE extent{};
    if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    int line = metrics.tmHeight;
    std::wstring_view cls = spec.className;
    if (cls == L"BUTTON") return SIZE{extent.cx + scale(24), line + scale(10)};
    if (cls == PROGRESS_CLASSW) return SIZE{scale(100), scale(16)};
    if (cls == kImageClass) return SIZE{0, 0};
    if (cls == L"EDIT") {
      if (spec.growHeight) return SIZE{scale(100), scale(60)};
      return SIZE{scale(100), line + scale(8)};
    }
    return SIZE{extent.cx + 2, line};  // a label
  };

  // std::function lets the lambda call itself for the children of a row.
  std::function<BoxItem(const Node&)> toItem = [&](const Node& node) {
    BoxItem item;
    item.kind = node.kind;
    if (node.kind == BoxItem::Kind::space) item.height = scale(node.height);
    if (node.kind == BoxItem::Kind::row) {
      for (const Node& child : node.children) item.children.push_back(toItem(child));
    }
    if (node.kind == BoxItem::Kind::control) {
      const ControlSpec& spec = kControls[static_cast<int>(node.id)];
      HWND hwnd = control(node.id);
      SIZE size = measure(spec, hwnd);
      item.id = static_cast<int>(node.id);
      item.width = size.cx;
      item.height = size.cy;
      item.minWidth = scale(spec.minWidth);
      item.minHeight = scale(spec.minHeight);
      item.growWidth = spec.growWidth;
      item.growHeight = spec.growHeight;
      item.shrinkWidth = spec.shrinkWidth;
      // Read from hidden_, so changes made by setVisible count on the next pass.
      item.hidden = hidden_[item.id];
    }
    return item;
  };
  std::vector<BoxItem> items;
  for (const Node& node : windowDescription()) items.push_back(toItem(node));
  // Released only after every control has been measured.
  ReleaseDC(window_, dc);

  RECT client;
  GetClientRect(window_, &client);
  auto placed = LayoutStack(items, {0, 0, client.right, client.bottom}, scale(kMargin),
                            scale(kSpacing));
  HDWP batch = BeginDeferWindowPos(static_cast<int>(placed.size()));
  for (const Placed& p : placed) {
    HWND hwnd = controls_[p.id];
    // A failed BeginDeferWindowPos or DeferWindowPos leaves batch null, and the remaining moves
    // are skipped.
    if (batch) {
      batch = DeferWindowPos(batch, hwnd, nullptr, p.rect.x, p.rect.y, p.rect.width,
                             p.rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (batch) EndDeferWindowPos(batch);
  for (int i = 0; i < static_cast<int>(Control::count); ++i) {
    // SW_SHOWNA shows a control without activating it, so the focus stays where it is.
    if (controls_[i]) ShowWindow(controls_[i], hidden_[i] ? SW_HIDE : SW_SHOWNA);
  }
  // Repaints the whole client area, including the gaps between controls.
  InvalidateRect(window_, nullptr, TRUE);
}

// Each image replaces the current one only when its resource decodes, and the previous handle is
// freed only after the new one is in hand. The logo handle goes into the image control's
// GWLP_USERDATA, where imageProc reads it.
void WindowsToolkit::applyBranding() {
  if (HBITMAP logo = PngResourceBitmap(IDR_LOGO_PNG)) {
    if (logoBitmap_) DeleteObject(logoBitmap_);
    logoBitmap_ = logo;
    SetWindowLongPtrW(control(Control::logo), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(logo));
    InvalidateRect(control(Control::logo), nullptr, TRUE);
  }
  if (HICON icon = PngResourceIcon(IDR_ICON_PNG)) {
    if (icon_) DestroyIcon(icon_);
    icon_ = icon;
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
}

// IsDialogMessageW gives Tab and the other dialog keys to the main window's controls. After
// WM_QUIT, closed_ makes later post() calls drop their functions, and the ones still queued are
// swapped out and destroyed after the lock is released, without being run.
void WindowsToolkit::runLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (window_ && IsDialogMessageW(window_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queueMutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  if (queueWindow_) {
    DestroyWindow(queueWindow_);
    queueWindow_ = nullptr;
  }
}

LRESULT CALLBACK WindowsToolkit::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE carries the `this` passed to CreateWindowExW; storing it lets later messages find
  // the object.
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WindowsToolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // window_ is set only when CreateWindowExW returns, so messages sent during creation go to
  // DefWindowProcW.
  if (!self || !self->window_) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->handle(msg, wp, lp);
}

LRESULT WindowsToolkit::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        // Maps the control ID back: 103 - 100 = 3, which is startBtn.
        auto id = static_cast<Control>(LOWORD(wp) - kFirstControlId);
        const std::function<void()>* handler = id == Control::browseBtn  ? &handlers_.browse
                                               : id == Control::startBtn ? &handlers_.start
                                               : id == Control::resendBtn ? &handlers_.resend
                                                                          : nullptr;
        // A click on a control with no handler set is ignored.
        if (handler && *handler) (*handler)();
        return 0;
      }
      break;
    case WM_SIZE:
      layout();
      return 0;
    case WM_ACTIVATE:
      // The focus leaves with the window and comes back to the same field.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focused = GetFocus();
        if (focused && IsChild(window_, focused)) lastFocus_ = focused;
      } else if (!HIWORD(wp)) {
        // On the first activation lastFocus_ is null, so the client name field gets the focus.
        HWND target = lastFocus_ && IsWindow(lastFocus_) ? lastFocus_ : control(Control::cliEdit);
        if (target && IsWindowEnabled(target) && IsWindowVisible(target)) {
          SetFocus(target);
          // Returning 0 keeps DefWindowProcW from moving the focus elsewhere.
          return 0;
        }
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = {scale(kMinWidth), scale(kMinHeight)};
      return 0;
    }
    case WM_DPICHANGED: {
      // The new DPI comes from HIWORD(wp), with 0 read as 96.
      dpi_ = HIWORD(wp) ? HIWORD(wp) : 96;
      makeFonts();
      // lp points at the size and place the system suggests for the new DPI.
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layout();
      return 0;
    }
    case WM_CLOSE:
      // A closing handler that returns false keeps the window open; with no handler the window
      // always closes.
      if (!handlers_.closing || handlers_.closing()) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Ends runLoop's GetMessageW loop.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, msg, wp, lp);
}

// Stores `this` the same way as windowProc; a kRunQueue that arrives before any object is stored
// is ignored.
LRESULT CALLBACK WindowsToolkit::queueProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (msg == kRunQueue) {
    if (auto* self = reinterpret_cast<WindowsToolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      self->drainQueue();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Can be called from any thread. At most one kRunQueue is outstanding, so a burst of posts sends
// one message; if PostMessageW fails, wakePending_ stays false and the next post tries again.
void WindowsToolkit::post(std::function<void()> fn) {
  std::lock_guard lock(queueMutex_);
  if (closed_) return;
  queue_.push_back(std::move(fn));
  if (!wakePending_ && queueWindow_) {
    wakePending_ = PostMessageW(queueWindow_, kRunQueue, 0, 0) != 0;
  }
}

// Clears wakePending_ first, so posts made while running schedule a new wake-up. Each function
// runs outside the lock, so it may post more. The loop stops when the queue empties or after about
// 30 ms, and the wake-up kept below picks up the rest.
void WindowsToolkit::drainQueue() {
  {
    std::lock_guard lock(queueMutex_);
    wakePending_ = false;
  }
  // While draining_ is above zero, appendText only buffers log text, and flushLog below adds it in
  // one step; it is a count rather than a flag because a modal loop inside fn can enter drainQueue
  // again.
  ++draining_;
  DWORD start = GetTickCount();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
      // Keep one wake-up outstanding while work remains, so that a modal loop
      // inside fn (a message box) goes on with the queue in order, and so
      // that a long queue resumes after input had its turn.
      if (!queue_.empty() && !wakePending_ && queueWindow_) {
        wakePending_ = PostMessageW(queueWindow_, kRunQueue, 0, 0) != 0;
      }
    }
    fn();
    // Unsigned subtraction survives GetTickCount wrapping: a start of 0xFFFFFFF0 and a current
    // value of 0x10 give 0x20, which is 32 ms.
    if (GetTickCount() - start > kDrainSliceMs) break;
  }
  --draining_;
  flushLog();
}

// Appends at the end of the text: an empty selection at the text's length is replaced by the
// buffered text, then scrolled into view. The buffer is emptied even when the control is missing.
void WindowsToolkit::flushLog() {
  if (pendingLog_.empty()) return;
  HWND log = control(Control::logView);
  std::wstring text;
  text.swap(pendingLog_);
  if (!log) return;
  int length = GetWindowTextLengthW(log);
  SendMessageW(log, EM_SETSEL, length, length);
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

std::string WindowsToolkit::text(Widget w) {
  // From another thread this sends WM_GETTEXT, answered by the window thread.
  HWND hwnd = widget(w);
  return hwnd ? narrow(windowText(hwnd)) : std::string();
}

// Buffered log text goes in first, so the controls show changes in the order they were made.
void WindowsToolkit::setText(Widget w, const std::string& text) {
  flushLog();
  HWND hwnd = widget(w);
  if (!hwnd) return;
  if (w == Widget::logView) {
    SetWindowTextW(hwnd, paneText(widen(text)).c_str());
    return;
  }
  SetWindowTextW(hwnd, widen(text).c_str());
  // The status and timer labels are sized by their text, so new text needs a new layout.
  if (w == Widget::status || w == Widget::timer) layout();
}

// Other widgets are read, joined and set again; log text goes through paneText and is buffered,
// and it reaches the control at once only outside a drain.
void WindowsToolkit::appendText(Widget w, const std::string& text) {
  if (w != Widget::logView) {
    setText(w, this->text(w) + text);
    return;
  }
  pendingLog_ += paneText(widen(text));
  if (draining_ == 0) flushLog();
}

void WindowsToolkit::setEnabled(Widget w, bool enabled) {
  flushLog();
  if (HWND hwnd = widget(w)) EnableWindow(hwnd, enabled);
}

void WindowsToolkit::setReadOnly(Widget w, bool readOnly) {
  flushLog();
  if (HWND hwnd = widget(w)) SendMessageW(hwnd, EM_SETREADONLY, readOnly, 0);
}

// Layout runs only when the flag actually changes.
void WindowsToolkit::setVisible(Widget w, bool visible) {
  flushLog();
  int index = static_cast<int>(w);
  if (hidden_[index] == !visible) return;
  hidden_[index] = !visible;
  layout();
}

void WindowsToolkit::setMarquee(Widget w, bool on) {
  flushLog();
  // 30 is the marquee step in milliseconds.
  if (HWND hwnd = widget(w)) SendMessageW(hwnd, PBM_SETMARQUEE, on, 30);
}

void WindowsToolkit::focus(Widget w) {
  flushLog();
  if (HWND hwnd = widget(w)) SetFocus(hwnd);
}

void WindowsToolkit::setWindowEnabled(bool enabled) {
  flushLog();
  if (window_) EnableWindow(window_, enabled);
}

void WindowsToolkit::closeWindow() {
  flushLog();
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

// Returns true for a plain OK box; for a yes/no box, true only on Yes. While the box is open, its
// modal loop keeps serving the queue.
bool WindowsToolkit::messageBox(const std::string& text, BoxIcon icon, bool yesNo) {
  flushLog();
  UINT type = icon == BoxIcon::warning ? MB_ICONWARNING
              : icon == BoxIcon::error ? MB_ICONERROR
                                       : MB_ICONINFORMATION;
  type |= yesNo ? MB_YESNO | MB_DEFBUTTON1 : MB_OK;
  int answer = MessageBoxW(window_, widen(text).c_str(), widen(kWindowTitle).c_str(), type);
  return yesNo ? answer == IDYES : true;
}

std::optional<std::string> WindowsToolkit::openFile(const OpenFileDialog& dialog) {
  flushLog();
  // "Name|pattern|Name|pattern" becomes the dialog's NUL-separated pairs.
  std::wstring filter = widen(dialog.filter);
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  // Example: "FDB|*.fdb" becomes "FDB\0*.fdb\0\0": one NUL ends the last pattern and the other
  // ends the list.
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  std::wstring title = widen(dialog.title);
  std::wstring folder = widen(dialog.startFolder);
  // 32768 characters leaves room for long paths.
  std::vector<wchar_t> file(32768, L'\0');

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = window_;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // OFN_NOCHANGEDIR keeps the process's current directory unchanged after browsing.
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
              OFN_NOCHANGEDIR;
  // Cancel and failure both give nullopt.
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  return narrow(file.data());
}

// The window's run() reports a build failure, which is shown here in a box with no owner; the
// toolkit object is shared with the window object that app::New returns.
int RunWindow(JobFunctions jobs) {
  Config config = LoadConfig();
  auto toolkit = std::make_shared<WindowsToolkit>();
  auto window = app::New(std::move(config), toolkit, std::move(jobs));
  if (Status shown = window->run(); !shown) {
    MessageBoxW(nullptr, widen(shown.error().text()).c_str(), widen(kWindowTitle).c_str(),
                MB_ICONERROR | MB_OK);
  }
  return 0;
}

}  // namespace quillmore
