#include "app/DebugWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/LogModel.h"
#include "app/MainWindow.h"
#include "app/MenuTable.h"
#include "app/Version.h"
#include "app/WindowRect.h"

namespace {

// Lines moved into the list per turn of thread 1's event loop, so that a
// flood of lines never holds up the window.
constexpr std::size_t drainLimit = 10000;

}  // namespace

DebugWindow::DebugWindow(MainWindow& owner)
    : QWidget(&owner, Qt::Window), owner_(owner), model_(new LogModel(this)) {
  setWindowTitle(QString(version::programName) + " - Debug Log");
  setWindowIcon(owner.windowIcon());
  setAttribute(Qt::WA_DeleteOnClose, false);

  list = new QListView(this);
  list->setModel(model_);
  list->setUniformItemSizes(true);
  list->setLayoutMode(QListView::Batched);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->installEventFilter(this);
  QPalette colours = list->palette();
  colours.setColor(QPalette::Base, palette().color(QPalette::Window));
  list->setPalette(colours);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list);

  logFilePath_ = owner.transferDirectory() + logFileName;
  file_.create(logFilePath_, platform::File::Create::replaceIfExists);

  addLine(std::string(version::programName) + ", v" + version::text() + " (" +
          version::buildDate() + ")");
  addLine("");
  if (isFileOpen()) {
    addLine("Debug information is logged to \"" + logFilePath_ + "\"");
  } else {
    addLine("WARNING: COULD NOT OPEN THE DEBUG FILE \"" + logFilePath_ + "\"!");
    addLine("");
  }
  addLine("Debug log:");
  addLine("");

  if (owner.profile.containsApplication(application)) {
    WindowRect::read(owner.profile, application).applyTo(*this);
  } else {
    resize(200, 200);
  }
}

DebugWindow::~DebugWindow() = default;

bool DebugWindow::isFileOpen() const {
  const std::lock_guard lock(mutex_);
  return file_.isOpen();
}

std::string logStamp(const std::tm& local) {
  const int seconds =
      ((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) % 86400 + 86400) % 86400;
  std::tm time{};
  time.tm_hour = seconds / 3600;
  time.tm_min = seconds / 60 % 60;
  time.tm_sec = seconds % 60;
  char text[16];
  const std::size_t length = std::strftime(text, sizeof text, "[%H:%M:%S] ", &time);
  return std::string(text, length);
}

// One stamp per second is enough however many lines arrive in it.
const std::string& DebugWindow::stamp() {
  const std::time_t now = std::time(nullptr);
  if (now != stampTime_) {
    std::tm local{};
    localtime_r(&now, &local);
    stampText_ = logStamp(local);
    stampTime_ = now;
  }
  return stampText_;
}

std::string escapeControlBytes(std::string_view text) {
  const auto isControl = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  };
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (!isControl(c)) {
      escaped += c;
      continue;
    }
    constexpr std::string_view digits = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    escaped += "\\x";
    escaped += digits[byte >> 4];
    escaped += digits[byte & 0x0F];
  }
  return escaped;
}

void DebugWindow::addLine(std::string_view original) {
  // Text from a camera or a profile cannot start a line of its own.
  std::string escapedText;
  std::string_view text = original;
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
      })) {
    escapedText = escapeControlBytes(original);
    text = escapedText;
  }
  const std::lock_guard lock(mutex_);
  if (file_.isOpen()) {
    std::string line = stamp();
    line.append(text);
    line += "\r\n";
    std::size_t written = 0;
    // A failed write loses the line from the file only.
    file_.write(line.data(), line.size(), written);
  }
  pending_.emplace_back(text);
  owner_.thread1Queue.postLatest(this, [window = QPointer<DebugWindow>(this)] {
    if (window) window->drain();
  });
}

void DebugWindow::drain() {
  std::vector<std::string> incoming;
  {
    const std::lock_guard lock(mutex_);
    incoming.swap(pending_);
  }
  backlog_.insert(backlog_.end(), std::make_move_iterator(incoming.begin()),
                  std::make_move_iterator(incoming.end()));
  // Lines the list would drop again at once need not wait for their turn.
  if (backlog_.size() > LogModel::maximumLines) {
    backlog_.erase(
        backlog_.begin(),
        backlog_.begin() + static_cast<std::ptrdiff_t>(backlog_.size() - LogModel::maximumLines));
  }
  const std::size_t count = std::min(backlog_.size(), drainLimit);
  if (count == 0) return;
  std::vector<std::string> batch(std::make_move_iterator(backlog_.begin()),
                                 std::make_move_iterator(backlog_.begin() + count));
  backlog_.erase(backlog_.begin(), backlog_.begin() + count);
  model_->append(std::move(batch));
  list->scrollToBottom();
  if (!backlog_.empty()) {
    owner_.thread1Queue.postLatest(this, [window = QPointer<DebugWindow>(this)] {
      if (window) window->drain();
    });
  }
}

std::vector<std::string> DebugWindow::lines() {
  while (true) {
    drain();
    const std::lock_guard lock(mutex_);
    if (pending_.empty() && backlog_.empty()) break;
  }
  return {model_->lines().begin(), model_->lines().end()};
}

void DebugWindow::saveAndHide() {
  WindowRect::of(*this).write(owner_.profile, application);
  hide();
}

bool DebugWindow::virtualKey(QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Escape: {
      addLine("(clearing debug log window)");
      {
        const std::lock_guard lock(mutex_);
        pending_.clear();
      }
      backlog_.clear();
      model_->clear();
      return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      owner_.activateWindow();
      owner_.setFocus();
      return true;
    default:
      return false;
  }
}

bool DebugWindow::systemCommand() {
  MainWindow* owner = &owner_;
  QMetaObject::invokeMethod(
      owner, [owner] { owner->command(menuTable::debugWindow); }, Qt::QueuedConnection);
  return true;
}

void DebugWindow::closeEvent(QCloseEvent* event) {
  if (systemCommand()) event->ignore();
}

bool DebugWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list && event->type() == QEvent::KeyPress) {
    return virtualKey(static_cast<QKeyEvent&>(*event));
  }
  return QWidget::eventFilter(watched, event);
}
