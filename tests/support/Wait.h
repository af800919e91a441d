#pragma once

#include <chrono>
#include <functional>

namespace test {

// Processes thread 1's events until condition holds or the time-out passes;
// returns whether it holds. Never a bare sleep.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace test
