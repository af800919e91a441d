#pragma once

#include <string>
#include <vector>

namespace platform {

// Splits a parameter text into arguments the way a careful shell would, but
// without ever interpreting it: blanks separate words, single quotes keep
// everything literally, double quotes keep everything but \" and \\, a
// backslash outside quotes takes the next character literally. No expansion,
// globbing, variables or command substitution. An unterminated quote runs to
// the end of the text.
std::vector<std::string> splitArguments(const std::string& parameters);

// Quotes a value so that splitArguments() gives it back as exactly one
// argument, whatever it holds.
std::string quoteArgument(const std::string& value);

// Starts program with the arguments split from parameters, detached: its own
// session, no controlling terminal, never a zombie. Foreground programs keep
// our standard output and error; background programs get /dev/null for them.
// Returns 0, or the errno that made the start fail (program not found, not
// executable, empty name, ...).
// The started program runs at the priority this process had when it began,
// whatever the starting thread's own is.
int startProgram(const std::string& program, const std::string& parameters, bool foreground);

// The running program's own file, as the system knows it; empty when it
// cannot tell.
std::string programPath();

}  // namespace platform
