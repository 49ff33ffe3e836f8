// file_server.h: one file of the local disk served over HTTP on the IPv4
// loopback address, under a random path that only the caller learns.
// The server runs on a thread of its own from serveFile until stop(); stop()
// and the destructor are called by the owner's thread (not from the server's).
#pragma once

#include <memory>
#include <string>

#include "error.h"

namespace quillmore {

class FileServer {
 public:
  struct State;

  FileServer(FileServer&&) noexcept;
  FileServer& operator=(FileServer&&) noexcept;
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;
  ~FileServer();  // stops the server if stop() was not called

  // "http://127.0.0.1:<port>/<32 hex digits>/arquivo.zip".
  const std::string& address() const { return address_; }

  // Closes the listening socket and every open connection at once (a
  // transfer in progress is cut off) and waits for the server's thread to
  // end. Later calls do nothing.
  void stop();

 private:
  friend Result<FileServer> serveFile(const std::string& filePath);
  FileServer(std::unique_ptr<State> state, std::string address);

  std::unique_ptr<State> state_;
  std::string address_;
};

// Starts serving `filePath` (UTF-8, full path). The file is opened anew for
// each request and streamed, never read whole into memory. The socket is
// listening when this returns. Failing to open the socket gives the
// system's socket error as it is.
Result<FileServer> serveFile(const std::string& filePath);

}  // namespace quillmore
