/*
 * Overwrites bytes a buffer already holds with 16-bit or 32-bit values in a chosen byte order; the
 * buffer does not grow, so the whole field must lie within its size.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Fields written into a reply the simulated cameras build.
namespace sim {

inline void putBig16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

inline void putBig32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  // 0x12345678 is stored as 12 34 56 78.
  putBig16(bytes, at, static_cast<std::uint16_t>(value >> 16));
  putBig16(bytes, at + 2, static_cast<std::uint16_t>(value));
}

inline void putLittle16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace sim
