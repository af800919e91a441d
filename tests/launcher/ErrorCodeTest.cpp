/*
 * Checks the text decimalAndHex gives for a number: the decimal form, then upper-case hexadecimal
 * in brackets. Several cases stand directly on either side of the point where the hexadecimal form
 * grows by a byte.
 */
#include <gtest/gtest.h>

#include "app/ErrorCode.h"

namespace {

struct ErrorCodeCase {
  std::uint32_t id;
  const char* text;
};

void PrintTo(const ErrorCodeCase& errorCodeCase, std::ostream* out) { *out << errorCodeCase.id; }

class DecimalAndHex : public testing::TestWithParam<ErrorCodeCase> {};

TEST_P(DecimalAndHex, GivesTwoDigitsPerByteOfTheShortestForm) {
  EXPECT_EQ(decimalAndHex(GetParam().id), GetParam().text);
}

// Digits come in pairs, so an odd count gets a leading zero: 528389 is 81005 in hexadecimal, five
// digits, and is written 0x081005. Zero still takes one byte, 0x00.
INSTANTIATE_TEST_SUITE_P(Ids, DecimalAndHex,
                         testing::Values(ErrorCodeCase{0, "0 (0x00)"}, ErrorCodeCase{2, "2 (0x02)"},
                                         ErrorCodeCase{0xFF, "255 (0xFF)"},
                                         ErrorCodeCase{0x100, "256 (0x0100)"},
                                         ErrorCodeCase{4101, "4101 (0x1005)"},
                                         ErrorCodeCase{0xFFFF, "65535 (0xFFFF)"},
                                         ErrorCodeCase{0x10000, "65536 (0x010000)"},
                                         ErrorCodeCase{528389, "528389 (0x081005)"},
                                         ErrorCodeCase{0xABCDEF, "11259375 (0xABCDEF)"},
                                         ErrorCodeCase{0x1000000, "16777216 (0x01000000)"},
                                         ErrorCodeCase{0xFFFFFFFF, "4294967295 (0xFFFFFFFF)"}));

}  // namespace
