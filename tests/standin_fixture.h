// standin_fixture.h: the stand-in file-request page, started for a test on a
// loopback port, with what its server has received.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "run_program.h"

namespace quillmore::testing {

class StandinPage {
 public:
  // Starts the server; fails the calling test (ASSERT) when it cannot. With
  // `saveDir`, finished uploads are also kept there under their names.
  void start(const std::string& saveDir = "");

  // The page's address with a scenario query ("stall=50&baronly"), or none.
  std::string url(const std::string& query = "") const;
  // "http://127.0.0.1:<port>", for the server's own addresses.
  const std::string& origin() const { return origin_; }

  // The server's record of uploads: {"files": [{"name", "size", "sha256",
  // "sender"}...], ...}.
  nlohmann::json received() const;

  // Forgets every upload received, for the next case of a table; true when
  // the server agreed.
  bool reset() const;

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string origin_, page_;
};

}  // namespace quillmore::testing
