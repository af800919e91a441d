#include "app/ScriptLauncher.h"

#include <algorithm>
#include <cstdint>

#include "app/ErrorCode.h"
#include "platform/Program.h"

namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string::size_type endOfFirstWord(const std::string& text) {
  const auto begin = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
  return static_cast<std::string::size_type>(std::find_if(begin, text.end(), isWhiteSpace) -
                                             text.begin());
}

// The quote rules are those of platform::splitArguments: nothing is special
// inside single quotes but the closing quote, and inside double quotes a
// backslash escapes only " and \.
enum class Quoting { none, singleQuotes, doubleQuotes };

std::string insideSingleQuotes(const std::string& value) {
  std::string text;
  for (const char c : value) {
    if (c == '\'')
      text += "'\\''";
    else
      text += c;
  }
  return text;
}

std::string insideDoubleQuotes(const std::string& value) {
  std::string text;
  for (const char c : value) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

}  // namespace

ScriptCommand splitCommandLine(const std::string& commandLine) {
  const auto begin = std::find_if_not(commandLine.begin(), commandLine.end(), isWhiteSpace);
  const auto end = std::find_if(begin, commandLine.end(), isWhiteSpace);
  const auto rest = std::find_if_not(end, commandLine.end(), isWhiteSpace);
  return {std::string(begin, end),
          std::string(commandLine.begin(), begin) + std::string(rest, commandLine.end())};
}

std::string substitutePlaceholder(const std::string& commandLine, const std::string& placeholder,
                                  const std::string& value) {
  if (placeholder.empty()) return commandLine;
  const auto programEnd = endOfFirstWord(commandLine);
  std::string result;
  Quoting quoting = Quoting::none;
  bool escaping = false;  // the last character was a backslash acting on the next one
  for (std::string::size_type i = 0; i < commandLine.size();) {
    if (commandLine.compare(i, placeholder.size(), placeholder) == 0) {
      if (i < programEnd) {
        result += value;
      } else if (quoting == Quoting::singleQuotes) {
        result += insideSingleQuotes(value);
      } else if (quoting == Quoting::doubleQuotes) {
        // That backslash stood for itself before the placeholder; keep it so
        // whatever the value begins with.
        if (escaping) result += '\\';
        result += insideDoubleQuotes(value);
      } else {
        // That backslash only kept the placeholder's first character literal.
        if (escaping) result.pop_back();
        result += platform::quoteArgument(value);
      }
      escaping = false;
      i += placeholder.size();
      continue;
    }
    const char c = commandLine[i++];
    result += c;
    if (i <= programEnd) continue;
    if (escaping) {
      escaping = false;
    } else if (quoting == Quoting::singleQuotes) {
      if (c == '\'') quoting = Quoting::none;
    } else if (c == '\\') {
      escaping = true;
    } else if (c == '"') {
      quoting = quoting == Quoting::doubleQuotes ? Quoting::none : Quoting::doubleQuotes;
    } else if (c == '\'' && quoting == Quoting::none) {
      quoting = Quoting::singleQuotes;
    }
  }
  return result;
}

void launchScript(const std::string& commandLine, bool foreground,
                  const std::function<void(const std::string&)>& logDetail) {
  const ScriptCommand command = splitCommandLine(commandLine);
  logDetail(std::string("==> starting ") + (foreground ? "foreground" : "background") +
            " script \"" + command.program + "\" with \"" + command.parameters + "\"");
  const int error = platform::startProgram(command.program, command.parameters, foreground);
  if (error != 0)
    logDetail("==> cannot start script; error id: " +
              decimalAndHex(static_cast<std::uint32_t>(error)));
}
