#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How numbers appear in log texts: a byte as two upper-case hexadecimal
// digits, a flag byte as eight binary digits, most significant first, and a
// trace of line traffic as "<<" or ">>" followed by " 0xHH" for every byte.
namespace logText {

inline std::string hex(std::uint8_t byte) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 0x0F]};
}

inline std::string binary(std::uint8_t byte) {
  std::string text(8, '0');
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (0x80 >> bit)) text[static_cast<std::size_t>(bit)] = '1';
  }
  return text;
}

inline std::string trace(std::string_view direction, const std::uint8_t* bytes,
                         std::size_t length) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string line(direction);
  line.reserve(line.size() + 5 * length);
  for (std::size_t i = 0; i < length; ++i) {
    line += " 0x";
    line += digits[bytes[i] >> 4];
    line += digits[bytes[i] & 0x0F];
  }
  return line;
}

}  // namespace logText
