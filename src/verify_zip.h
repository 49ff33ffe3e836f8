// verify_zip.h: checking a ZIP by reading one entry back in full (VerifyZip).
// Synchronous, on the caller's thread; the ZIP is only read.
#pragma once

#include <cstdint>
#include <string>

#include "error.h"
#include "zip_reader.h"

namespace quillmore {

// Reads the entry named `entryName` (compared without regard to letter case;
// empty means the first entry) to its end, checking its CRC-32 and sizes.
// With `expectedSize` >= 0 the entry's recorded size must equal it.
Status VerifyZip(const std::string& zipPath, const std::string& entryName,
                 std::int64_t expectedSize);

// VerifyZip's checks on an archive already open for reading.
Status verifyZipInput(ZipInput& input, const std::string& entryName, std::int64_t expectedSize);

}  // namespace quillmore
