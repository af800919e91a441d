#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/KodakFlavour.h"

namespace test {

// What a lying DC25 says: the four count words of its camera information (17,
// 19, 25, 27), the size its picture information gives; none for the truth.
struct DC25Lies {
  std::optional<std::array<std::uint16_t, 4>> counts;
  std::optional<std::uint32_t> pictureSize;
};

// The simulated DC25 with its information commands answering the lies in
// force, and otherwise as it does. One set of lies holds for every camera of
// the program: a test tells them while it holds a HostileDC25 and the truth
// comes back when that goes.
class HostileDC25 {
 public:
  explicit HostileDC25(const DC25Lies& lies);
  ~HostileDC25();
  HostileDC25(const HostileDC25&) = delete;
  HostileDC25& operator=(const HostileDC25&) = delete;

  void tell(const DC25Lies& lies);
  static const sim::KodakFlavour& flavour();
};

}  // namespace test
