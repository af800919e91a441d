#pragma once

#include <cstdint>
#include <string>

// An error id as the log shows it: decimal, then " (0x" + upper-case
// hexadecimal with two digits per byte of the id's shortest big-endian form
// (at least one byte) + ")". 4101 gives "4101 (0x1005)", 0 gives "0 (0x00)".
inline std::string decimalAndHex(std::uint32_t id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  int bytes = 1;
  while (bytes < 4 && (id >> (8 * bytes)) != 0) ++bytes;
  std::string text = std::to_string(id) + " (0x";
  for (int shift = 8 * bytes - 4; shift >= 0; shift -= 4) text += digits[(id >> shift) & 0xF];
  return text + ")";
}
