#pragma once

#include <string>
#include <vector>

namespace platform {

// Splits a parameter text into arguments as the C runtime of an OS/2
// program splits its parameter string, and interprets nothing else:
// blanks and tabs separate arguments; double quotes group (a quote toggles
// the quoting, and "" is an empty argument); a backslash stands for itself,
// except in a run of backslashes before a double quote, where 2n backslashes
// give n and the quote toggles the quoting, and 2n+1 give n and a literal
// quote. An apostrophe is an ordinary character. An unterminated quote runs
// to the end of the text. So "C:\backup\ it's" gives C:\backup\ and it's.
std::vector<std::string> splitArguments(const std::string& parameters);

// Quotes a value so that splitArguments() gives it back as exactly one
// argument, whatever it holds: a value without white space or double quote
// that does not end with a backslash stays as it is, any other goes in
// double quotes.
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
