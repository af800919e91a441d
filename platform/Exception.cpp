/*
 * Keeps error texts in the order they were added; text() and what() both read the last one, so
 * addText() changes what a handler reports.
 */
#include "platform/Exception.h"

#include <utility>

namespace platform {

Exception::Exception(std::string text) { texts_.push_back(std::move(text)); }

void Exception::addText(std::string text) { texts_.push_back(std::move(text)); }

const std::string& Exception::text() const {
  static const std::string empty;
  return texts_.empty() ? empty : texts_.back();
}

const char* Exception::what() const noexcept { return text().c_str(); }

}  // namespace platform
