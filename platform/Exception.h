#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// The platform's error report: a stack of texts, the most recent last.
// Layers that catch and rethrow add their own text on top.
class Exception : public std::exception {
 public:
  explicit Exception(std::string text);

  void addText(std::string text);
  // The most recent text (the one shown to the user); empty when there is none.
  const std::string& text() const;
  const std::vector<std::string>& texts() const { return texts_; }
  const char* what() const noexcept override;

 private:
  std::vector<std::string> texts_;
};

}  // namespace platform
