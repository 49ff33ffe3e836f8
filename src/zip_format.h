// zip_format.h: record layouts of the ZIP format (PKWARE's application note)
// shared by the writer and the reader, and little-endian field access.
// Constants and pure functions only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmore::zipfmt {

inline constexpr std::uint32_t localHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t dataDescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t endSignature = 0x06054b50;
inline constexpr std::uint32_t zip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;

// Fixed parts of the records, without their variable fields.
inline constexpr std::size_t localHeaderSize = 30;
inline constexpr std::size_t centralHeaderSize = 46;
inline constexpr std::size_t endSize = 22;
inline constexpr std::size_t zip64EndSize = 56;
inline constexpr std::size_t zip64LocatorSize = 20;
inline constexpr std::size_t dataDescriptorSize = 16;    // signature, CRC, two 32-bit sizes
inline constexpr std::size_t dataDescriptor64Size = 24;  // signature, CRC, two 64-bit sizes
inline constexpr std::size_t maxCommentSize = 0xFFFF;

inline constexpr std::uint16_t extraZip64 = 0x0001;
inline constexpr std::uint16_t extraTimestamp = 0x5455;  // "UT"

inline constexpr std::uint16_t flagEncrypted = 0x0001;
inline constexpr std::uint16_t flagDataDescriptor = 0x0008;
inline constexpr std::uint16_t flagUtf8 = 0x0800;

inline constexpr std::uint16_t methodStored = 0;
inline constexpr std::uint16_t methodDeflate = 8;

inline constexpr std::uint16_t version20 = 20;  // Deflate, folders
inline constexpr std::uint16_t version45 = 45;  // ZIP64
inline constexpr std::uint16_t hostUnix = 3;    // upper byte of version-made-by

inline constexpr std::uint32_t max32 = 0xFFFFFFFF;
inline constexpr std::uint16_t max16 = 0xFFFF;

inline constexpr std::uint32_t msdosReadOnly = 0x01;
inline constexpr std::uint32_t unixRegularFile = 0100000;

inline std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get64(const unsigned char* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

inline void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace quillmore::zipfmt
