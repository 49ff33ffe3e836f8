// file_io.h on Windows: CreateFileW handles, positioned ReadFile and
// FlushFileBuffers. Paths are converted to UTF-16 at each call.
#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "file_io.h"
#include "win_text.h"

namespace quillmore {

namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer through
// the argument, hence &text cast to wchar_t*, freed with LocalFree. Trailing line breaks, spaces
// and periods are cut so the message can follow a colon. An empty result falls back to the numeric
// code.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text) {
    message = narrow(std::wstring_view(text, length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text) LocalFree(text);
  if (message.empty()) message = fmt::format("erro {} do sistema", code);
  return message;
}

Error lastError(const char* what, const std::string& path) {
  // GetLastError is read first, before formatting can make other system calls that change it.
  DWORD code = GetLastError();
  return Error(fmt::format("{} {}: {}", what, path, systemMessage(code)));
}

// FILETIME (100 ns since 1601) as seconds since 1970.
std::int64_t unixSeconds(const FILETIME& time) {
  // Example: a FILETIME of 116444736000000000 ticks is 11644473600 seconds, which gives 0. Times
  // before 1970 come out negative.
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  constexpr std::uint64_t epochDifference = 11644473600ULL;  // seconds from 1601 to 1970
  return static_cast<std::int64_t>(value.QuadPart / 10000000ULL) -
         static_cast<std::int64_t>(epochDifference);
}

}  // namespace

Result<File> File::openRead(const std::string& path) {
  // Other processes may go on reading, writing, renaming or deleting the file while this handle is
  // open. The sequential-scan flag is a caching hint for front-to-back reads.
  HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(lastError("não foi possível abrir", path));
  File file;
  file.path_ = path;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  return file;
}

Result<File> File::create(const std::string& path) {
  // CREATE_ALWAYS truncates an existing file. Sharing only reading keeps other processes from
  // writing or deleting it while this handle is open.
  HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(lastError("não foi possível criar", path));
  File file;
  file.path_ = path;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  return file;
}

Result<FileInfo> File::info() const {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(asHandle(handle_), &data)) {
    return fail(lastError("não foi possível consultar", path_));
  }
  FileInfo info;
  // The size arrives in two 32-bit halves, joined high then low.
  info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                        data.nFileSizeLow);
  info.modified = unixSeconds(data.ftLastWriteTime);
  // Windows knows only the read-only attribute; it maps to the usual Unix bits.
  info.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.permissions = info.readOnly ? 0444 : 0666;
  return info;
}

Result<std::size_t> File::read(std::span<unsigned char> buffer) {
  // A DWORD count cannot hold every size_t, so one call reads at most 0x40000000 bytes and the
  // caller sees a short read.
  DWORD want = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
  DWORD got = 0;
  if (!ReadFile(asHandle(handle_), buffer.data(), want, &got, nullptr)) {
    // An end-of-file error is reported as 0 bytes, the same as a read that returns nothing.
    if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(lastError("erro de leitura em", path_));
  }
  return static_cast<std::size_t>(got);
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<unsigned char> buffer) const {
  // A positioned ReadFile moves the file pointer; put it back afterwards so
  // sequential reads are not disturbed.
  LARGE_INTEGER zero{}, current{};
  // The current position is saved first; failing to get it ends the call before any read.
  if (!SetFilePointerEx(asHandle(handle_), zero, &current, FILE_CURRENT)) {
    return fail(lastError("erro de leitura em", path_));
  }
  std::size_t done = 0;
  // result holds success until a read fails, so a failure still falls through to the restore
  // below.
  Result<std::size_t> result = done;
  while (done < buffer.size()) {
    std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    OVERLAPPED position{};
    // The 64-bit offset is split across the OVERLAPPED fields. On this handle, opened without
    // FILE_FLAG_OVERLAPPED, that only sets where ReadFile reads.
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    std::size_t left = buffer.size() - done;
    DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), buffer.data() + done, want, &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      result = fail(lastError("erro de leitura em", path_));
      break;
    }
    // Zero bytes or an end-of-file error means the file ended, and the total so far comes back as
    // a short read.
    if (got == 0) break;
    done += got;
  }
  // Runs on every path out of the loop; its own failure is not reported.
  SetFilePointerEx(asHandle(handle_), current, nullptr, FILE_BEGIN);
  if (!result) return result;
  return done;
}

Status File::write(std::span<const unsigned char> data) {
  while (!data.empty()) {
    DWORD want = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(asHandle(handle_), data.data(), want, &written, nullptr)) {
      return fail(lastError("erro de gravação em", path_));
    }
    // A success that wrote nothing is reported without a system message, since the call itself did
    // not fail.
    if (written == 0) return fail(Error(fmt::format("erro de gravação em {}", path_)));
    data = data.subspan(written);
  }
  return {};
}

Status File::sync() {
  if (!FlushFileBuffers(asHandle(handle_))) {
    return fail(lastError("não foi possível gravar no disco", path_));
  }
  return {};
}

Status File::close() {
  // -1 is INVALID_HANDLE_VALUE as an integer, so a closed or moved-from File returns at once. The
  // handle is cleared before CloseHandle, so a failure still leaves it closed.
  if (handle_ == -1) return {};
  HANDLE handle = asHandle(std::exchange(handle_, -1));
  if (!CloseHandle(handle)) return fail(lastError("erro ao fechar", path_));
  return {};
}

std::optional<std::int64_t> liveFileSize(const std::string& path) {
  // Attributes only: no sharing conflict with the writer, whatever it allows.
  HANDLE handle = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size;
  bool known = GetFileSizeEx(handle, &size) != 0;
  // Closed before the result is checked, so the handle is released on both paths.
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return static_cast<std::int64_t>(size.QuadPart);
}

}  // namespace quillmore
