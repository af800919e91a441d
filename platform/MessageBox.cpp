/*
 * Turns a MessageBoxRequest into a QMessageBox and its outcome into an Answer. makeBox() builds
 * the box for both entry points: showMessageBox() waits in exec() and returns the answer, while
 * openMessageBox() returns at once and answers through a callback. An installed handler is asked
 * first in both, and then no widget is created.
 */
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex handlerLock;
// Built on first use, so it is ready even for calls made during static initialisation. Hold
// handlerLock while using the reference.
MessageBoxHandler& handler() {
  static MessageBoxHandler instance;
  return instance;
}

// Returns a copy, so the handler runs without the lock and may itself call setMessageBoxHandler()
// without a deadlock.
MessageBoxHandler currentHandler() {
  const std::lock_guard lock(handlerLock);
  return handler();
}

using Answer = MessageBoxRequest::Answer;

// A box laid out as asked; the texts are shown as plain text, never as markup.
std::unique_ptr<QMessageBox> makeBox(const MessageBoxRequest& request) {
  auto box = std::make_unique<QMessageBox>(request.owner);
  box->setWindowTitle(request.title.empty() ? QCoreApplication::applicationName()
                                            : QString::fromStdString(request.title));
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(request.text));
  switch (request.icon) {
    case MessageBoxRequest::Icon::error:
      box->setIcon(QMessageBox::Critical);
      break;
    case MessageBoxRequest::Icon::warning:
      box->setIcon(QMessageBox::Warning);
      break;
    case MessageBoxRequest::Icon::information:
      box->setIcon(QMessageBox::Information);
      break;
    case MessageBoxRequest::Icon::question:
      box->setIcon(QMessageBox::Question);
      break;
  }
  if (request.buttons == MessageBoxRequest::Buttons::ok) {
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
  } else {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Only an explicit no moves the default; a yes/no request left at Answer::ok gets Yes.
    box->setDefaultButton(request.defaultButton == Answer::no ? QMessageBox::No : QMessageBox::Yes);
  }
  box->setWindowModality(request.owner ? Qt::ApplicationModal : Qt::NonModal);
  return box;
}

Answer answerOf(const QMessageBox& box) {
  const auto* clicked = box.clickedButton();
  if (clicked == box.button(QMessageBox::Yes)) return Answer::yes;
  if (clicked == box.button(QMessageBox::No)) return Answer::no;
  if (clicked == box.button(QMessageBox::Ok)) return Answer::ok;
  // Closed without a button (Esc, the close button): the safe answer.
  return box.button(QMessageBox::No) ? Answer::no : Answer::ok;
}

}  // namespace

MessageBoxRequest::Answer showMessageBox(const MessageBoxRequest& request) {
  if (const auto test = currentHandler()) return test(request);
  auto box = makeBox(request);
  box->exec();
  return answerOf(*box);
}

void openMessageBox(const MessageBoxRequest& request,
                    std::function<void(MessageBoxRequest::Answer)> done) {
  if (const auto test = currentHandler()) {
    const Answer answer = test(request);
    // Here done runs before openMessageBox() returns, so callers must be ready for the answer by
    // the time they call.
    if (done) done(answer);
    return;
  }
  // The box outlives this function: ownership leaves the unique_ptr, and WA_DeleteOnClose makes
  // the box delete itself once closed.
  QMessageBox* box = makeBox(request).release();
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box is also the connection's context, so the lambda and the callback it holds go away with
  // it.
  QObject::connect(box, &QMessageBox::finished, box, [box, done = std::move(done)](int) {
    if (done) done(answerOf(*box));
  });
  box->show();
}

void setMessageBoxHandler(MessageBoxHandler newHandler) {
  const std::lock_guard lock(handlerLock);
  handler() = std::move(newHandler);
}

}  // namespace platform
