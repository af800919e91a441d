#pragma once

#include <functional>
#include <string>

// A script's command line taken apart into the program to start and the
// parameter text handed to it.
struct ScriptCommand {
  std::string program;
  std::string parameters;
};

// Program: the first word (words are separated by runs of blank, tab, LF, VT,
// FF and CR). Parameters: the command line without that word and the white
// space after it; white space before the word stays, nothing at the end is
// trimmed. A line of white space only gives an empty program and itself as
// parameters.
ScriptCommand splitCommandLine(const std::string& commandLine);

// Replaces every occurrence of placeholder (such as "%s"), scanning from the
// start, by value; the inserted text is not scanned again. In the parameters
// the value is quoted for the place it stands in (inside or outside double
// quotes, after backslashes or not), so that the program receives it,
// whatever it holds, as part of exactly the argument the placeholder was in.
// In the program's name, which is taken literally, it goes in as it is.
std::string substitutePlaceholder(const std::string& commandLine, const std::string& placeholder,
                                  const std::string& value);

// Starts the command line's program with its parameters, detached (a
// foreground script keeps our standard output and error, a background one
// gets none), and returns at once. Logs the start, and the error id when the
// start fails, through logDetail.
void launchScript(const std::string& commandLine, bool foreground,
                  const std::function<void(const std::string&)>& logDetail);
