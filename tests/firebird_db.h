// firebird_db.h: small real Firebird databases for the copy-stage tests,
// made and read with isql-fb (embedded access to a local file).
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace quillmore::testing {

// Creates a database at `path` with a few tables, Portuguese text and a BLOB.
// Fails the calling test when isql-fb does not succeed.
void makeSampleDatabase(const std::string& path);

// The rows of the sample tables as isql-fb prints them; equal for a database
// and a good copy of it.
std::string sampleRows(const std::string& path);

}  // namespace quillmore::testing
