#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform {

// Message boxes as the program asks for them, shown with QMessageBox.
struct MessageBoxRequest {
  enum class Buttons { ok, yesNo };
  enum class Icon { error, warning, information, question };
  enum class Answer { ok, yes, no };

  QWidget* owner = nullptr;  // none: a top-level box that blocks no other window
  // A box without a title of its own shows the program's name (the
  // application name), never the window system's guess from the file name.
  std::string title;
  std::string text;
  Buttons buttons = Buttons::ok;
  Icon icon = Icon::information;
  Answer defaultButton = Answer::ok;
};

// Shows the box modally (application-modal when it has an owner) and returns
// the button the user chose. Runs on thread 1 only.
MessageBoxRequest::Answer showMessageBox(const MessageBoxRequest& request);

// Shows the box without waiting for it: done (if given) is called with the
// answer when the user closes it. Boxes without owner block nothing.
void openMessageBox(const MessageBoxRequest& request,
                    std::function<void(MessageBoxRequest::Answer)> done = {});

// Tests answer boxes without a user: while a handler is set, showMessageBox()
// calls it instead of showing anything. Passing an empty function restores the
// real boxes.
using MessageBoxHandler = std::function<MessageBoxRequest::Answer(const MessageBoxRequest&)>;
void setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform
