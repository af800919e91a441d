#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Helpers over logged lines, shared by every fixture.
namespace test {

// Whether expected stand in lines in this order, others between them; on
// failure the message shows the first one missing and all the lines.
testing::AssertionResult inOrder(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& expected);
// The lines after the last occurrence of marker (all when it is missing).
std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& marker);
int occurrences(const std::vector<std::string>& lines, const std::string& line);

}  // namespace test
