#pragma once

#include <string>
#include <vector>

// The program on thread 1: chooses the profile, builds the main window, runs
// the message loop and deletes the window. Whatever escapes ends in the error
// box "PHOVA Thread 1 Exception Error". Returns 0 on every path.
int runProgram(const std::vector<std::string>& arguments);
