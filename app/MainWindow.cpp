#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

#include "app/DebugWindow.h"
#include "app/ImageContainer.h"
#include "app/ImageModel.h"
#include "app/LogSink.h"
#include "app/MenuTable.h"
#include "app/ScriptLauncher.h"
#include "app/Version.h"
#include "app/WindowRect.h"
#include "camera/Camera.h"
#include "camera/CameraThread.h"
#include "platform/File.h"
#include "platform/System.h"

MainWindow* theMainWindow = nullptr;

namespace {

constexpr const char* mainApplication = "PHOVA Main Window";

bool onMainThread() { return QThread::currentThread() == qApp->thread(); }

QString menuLabel(const char* label, const char* accelerator) {
  QString text = QString(label).replace('~', '&');
  if (accelerator) text += '\t' + QString(accelerator);
  return text;
}

// A read-only field whose selected text looks like the rest of it.
QLineEdit* makeField(QWidget* parent, Qt::Alignment alignment, int limit, const QColor& background,
                     const char* flyOverText) {
  auto* field = new QLineEdit(parent);
  field->setReadOnly(true);
  field->setAlignment(alignment);
  field->setMaxLength(limit);
  field->setToolTip(flyOverText);
  QPalette colours = field->palette();
  colours.setColor(QPalette::Base, background);
  colours.setColor(QPalette::Highlight, background);
  colours.setColor(QPalette::HighlightedText, colours.color(QPalette::Text));
  field->setPalette(colours);
  return field;
}

// Width for limit characters of digits and a little margin.
int fieldWidth(const QLineEdit& field, int limit) {
  return field.fontMetrics().horizontalAdvance(QString(limit + 2, '0')) + 8;
}

}  // namespace

template <class F>
void MainWindow::onThread1(F&& f) {
  if (onMainThread()) {
    f();
  } else {
    post(std::forward<F>(f));
  }
}

void MainWindow::post(std::function<void()> work) {
  const std::lock_guard lock(postLock_);
  posted_.push_back(std::move(work));
  lastStatus_.reset();
  if (!std::exchange(wakePosted_, true)) {
    QMetaObject::invokeMethod(
        this, [this] { runPosted(); }, Qt::QueuedConnection);
  }
}

void MainWindow::postStatus(std::string text) {
  const std::lock_guard lock(postLock_);
  if (lastStatus_) {
    *lastStatus_ = std::move(text);
    return;
  }
  auto slot = std::make_shared<std::string>(std::move(text));
  lastStatus_ = slot;
  posted_.push_back([this, slot] { statusField->setText(QString::fromStdString(*slot)); });
  if (!std::exchange(wakePosted_, true)) {
    QMetaObject::invokeMethod(
        this, [this] { runPosted(); }, Qt::QueuedConnection);
  }
}

void MainWindow::runPosted() {
  std::vector<std::function<void()>> work;
  {
    const std::lock_guard lock(postLock_);
    work.swap(posted_);
    lastStatus_.reset();
    wakePosted_ = false;
  }
  for (auto& item : work) item();
}

MainWindow::MainWindow(const std::string& profileFileName)
    : profile(profileFileName),
      settings(profile),
      logSink_(std::make_unique<LogSink>()),
      imageModel_(std::make_unique<ImageModel>(
          imageStore, [this](std::function<void()> work) { post(std::move(work)); })) {
  Q_INIT_RESOURCE(phova);
  setWindowTitle(version::programName);
  setWindowIcon(QIcon(":/phova/phova.png"));
  QApplication::setWindowIcon(windowIcon());

  auto* frameClient = new QWidget(this);
  auto* frameLayout = new QVBoxLayout(frameClient);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(0);

  auto* clientCanvas = new QWidget(frameClient);
  auto* clientLayout = new QGridLayout(clientCanvas);
  clientLayout->setContentsMargins(5, 5, 5, 5);
  container = new ImageContainer(*this, *imageModel_, clientCanvas);
  clientLayout->addWidget(container, 0, 0);

  editEnterHandler.mainWindow = this;
  theMainWindow = this;

  ImageRecord::setTextHeight(container->fontMetrics().height() - 2);
  // Wide enough for the five headings and tall enough for two rows.
  container->setMinimumSize(96 + 5 * container->fontMetrics().horizontalAdvance("00 Mmm 0000"),
                            container->header()->sizeHint().height() + 2 * 78);

  QWidget* statusBar = buildStatusBar(frameClient);
  frameLayout->addWidget(clientCanvas, 1);
  frameLayout->addWidget(statusBar, 0);
  setCentralWidget(frameClient);
  buildMenus();

  setProgress(0, 0);

  if (profile.containsApplication(mainApplication)) {
    WindowRect::read(profile, mainApplication).applyTo(*this);
    if (profile.integer(mainApplication, "debug") != 0) {
      toggleDebugWindow();
      log(std::nullopt, "using " + profileFileName + " for settings");
    }
  } else {
    const QSize client = clientCanvas->minimumSizeHint();
    const QSize status = statusBar->minimumSizeHint();
    resize(client.width() + status.width() + 20, client.height() + status.height() + 75);
    toggleDebugWindow();
    log(std::nullopt, "creating the new file " + profileFileName + " for settings");
  }

  log(std::nullopt, "showing main window");
  show();

  log(std::nullopt, "starting new thread for the camera connection");
  cameraThread = std::make_unique<CameraThread>(this).release();
  cameraThread->start();

  log(std::nullopt, "starting new thread to find available COM ports");
  findComPorts();

  startDrive = platform::queryCurrentDisk();
  platform::queryCurrentDir(startDirectory);
  changeWorkingDirectory();

  if (settings.useHighestPriority) {
    log(std::nullopt, "increase GUI thread priority to highest level possible");
    const int rc = platform::setThreadPriority(platform::PriorityClass::foregroundServer, 31);
    // The other threads already use the window: a refusal is only reported.
    if (rc != 0) {
      log(std::nullopt,
          "WARNING: could not raise the GUI thread priority; rc==" + std::to_string(rc));
    }
  }
}

MainWindow::~MainWindow() {
  // The view lets go of the model before the records go.
  container->setModel(nullptr);
  // Waits until the driver is gone from its own thread.
  std::unique_ptr<CameraThread>(std::exchange(cameraThread, nullptr)).reset();
  if (debugWindow) toggleDebugWindow();
  if (startDrive != 0) platform::setDefaultDisk(startDrive);
  platform::setCurrentDir("\\" + startDirectory);
}

QWidget* MainWindow::buildStatusBar(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName("statusBar");
  const QColor background = palette().color(QPalette::Window);
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(0);

  progressIndicator = new QProgressBar(bar);
  progressIndicator->setRange(0, 9);
  progressIndicator->setTextVisible(false);
  progressIndicator->setFixedWidth(75);
  progressIndicator->setFixedHeight(10 + 2 * 3);

  statusField =
      makeField(bar, Qt::AlignLeft | Qt::AlignVCenter, 50, background, "status information");
  statusField->setText("Loading...");
  countField = makeField(bar, Qt::AlignCenter, 7, background, "number of selected images");
  countField->setFixedWidth(fieldWidth(*countField, 7));
  speedField = makeField(bar, Qt::AlignCenter, 6, background, "speed of established connection");
  speedField->setFixedWidth(fieldWidth(*speedField, 6));

  queueButton = new QPushButton("0", bar);
  queueButton->setFocusPolicy(Qt::NoFocus);
  queueButton->setCheckable(false);
  queueButton->setToolTip("items remaining in the camera queue");
  queueButton->setStyleSheet("QPushButton:checked { background-color: red; }");
  connect(queueButton, &QPushButton::clicked, this, [this] { command(1008); });

  grid->addWidget(progressIndicator, 0, 0, 2, 1, Qt::AlignVCenter);
  grid->addWidget(statusField, 0, 1, 2, 1);
  grid->addWidget(countField, 0, 2, 2, 1);
  grid->addWidget(speedField, 0, 3, 2, 1);
  grid->addWidget(queueButton, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(0, 1);
  grid->setRowStretch(1, 0);
  return bar;
}

void MainWindow::buildMenus() {
  QMenu* levels[3] = {nullptr, nullptr, nullptr};
  const auto items = menuTable::items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const menuTable::Item& item = items[i];
    if (item.level == 0) {
      levels[0] = menuBar()->addMenu(menuLabel(item.label, nullptr));
      continue;
    }
    QMenu* parent = levels[item.level - 1];
    if (!item.label) {
      parent->addSeparator();
      continue;
    }
    const bool cascade = i + 1 < items.size() && items[i + 1].level > item.level;
    QAction* action = nullptr;
    if (cascade) {
      levels[item.level] = parent->addMenu(menuLabel(item.label, nullptr));
      action = levels[item.level]->menuAction();
    } else {
      action = parent->addAction(menuLabel(item.label, item.accelerator));
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { command(id); });
    }
    // Every command waits until start-up is done.
    action->setEnabled(false);
    menuItems_[item.id] = action;
  }
  menuItems_[1055]->setCheckable(true);
  for (const menuTable::Cascade& cascade : menuTable::cascades()) {
    menuItem(cascade.id)->menu()->setDefaultAction(menuItem(cascade.defaultItem));
  }
  for (const menuTable::Accelerator& accelerator : menuTable::accelerators()) {
    auto* shortcut = new QShortcut(QKeySequence(accelerator.keys), this);
    const int id = accelerator.command;
    // Like the menu, an accelerator does nothing while its item is disabled.
    connect(shortcut, &QShortcut::activated, this, [this, id] {
      const QAction* item = menuItem(id);
      if (!item || item->isEnabled()) command(id);
    });
  }
}

QAction* MainWindow::menuItem(int id) const {
  const auto found = menuItems_.find(id);
  return found == menuItems_.end() ? nullptr : found->second;
}

bool MainWindow::command(int id) {
  switch (id) {
    case 1055:
      toggleDebugWindow();
      return true;
    default:
      return false;
  }
}

void MainWindow::findComPorts() {
  log(std::nullopt, "serial port auto-detect disabled; tagging all ports as available");
  settings.comPortAvailable.fill(1);
  QTimer::singleShot(500, this, [this] {
    log("", "application ready to run; enabling menu bar");
    updateMenuState();
    if (settings.automaticallyConnect) {
      log(std::nullopt, "sending auto-connect message");
      menuItem(1050)->trigger();
    }
  });
}

void MainWindow::updateMenuState() {
  onThread1([this] {
    const bool selected = container->hasSelectedRecord();
    const bool notEmpty = imageModel_->rowCount() > 0;
    const bool connected = isConnected();
    const int type = settings.cameraType;
    const auto enable = [this](int id, bool on) { menuItem(id)->setEnabled(on); };
    enable(1050, !connected);
    enable(1051, connected);
    enable(1052, selected);
    enable(1057, selected && type != 4);
    enable(1058, selected && type != 4);
    enable(1059, selected && type >= 5 && type <= 7);
    for (const int id : {1060, 1061, 1062, 1063}) enable(id, notEmpty);
    enable(1064, selected && type != 3 && type != 4);
    for (const int id : {1053, 1054, 1055, 1056}) enable(id, true);
  });
}

void MainWindow::disableAllMenuItems() {
  onThread1([this] {
    for (int id = 1050; id <= 1065; ++id) {
      if (QAction* item = menuItem(id)) item->setEnabled(false);
    }
  });
}

void MainWindow::setProgress(std::int32_t current, std::int32_t total) {
  std::int32_t tick = 0;
  if (total != 0) {
    if (current >= total) current = total - 1;
    tick = current * 10 / total;
  }
  onThread1([this, tick] {
    progressTick = tick;
    progressIndicator->setValue(tick);
  });
}

bool MainWindow::windowResize() {
  progressIndicator->setValue(progressTick);
  return false;
}

void MainWindow::updateSelectedCount() {
  onThread1([this] {
    countField->setText(QString::number(container->selectedCount()) + "/" +
                        QString::number(imageModel_->rowCount()));
  });
}

bool MainWindow::selectedChanged() {
  updateMenuState();
  updateSelectedCount();
  return false;
}

bool MainWindow::windowScrolled() {
  imageStore.withRecords([](ImageRecord& record) { record.cellRect = {}; });
  return false;
}

bool MainWindow::drawItem(QPainter& painter, ImageRecord& record, const QRect& cell, bool selected,
                          bool cursored) {
  record.cellRect = {cell.left(), cell.bottom(), cell.right(), cell.top()};
  QColor background = Qt::white;
  if (selected) background = QColor(128, 128, 128);
  if (cursored) background = Qt::black;
  painter.fillRect(cell, background);

  const int xOffset = (cell.width() - ImageRecord::thumbnailWidth) / 2 - 1;
  const int yOffset = (cell.height() - ImageRecord::thumbnailHeight) / 2 - 1;
  const ImageRecord::Thumbnail pixels = imageStore.thumbnail(record);
  // Rows are stored bottom-up; the image is drawn yOffset + 1 above the bottom.
  const QImage image =
      QImage(pixels.data(), ImageRecord::thumbnailWidth, ImageRecord::thumbnailHeight,
             ImageRecord::thumbnailRowBytes, QImage::Format_BGR888)
          .mirrored(false, true);
  painter.drawImage(QPoint(cell.left() + xOffset, cell.top() + cell.height() - (yOffset + 1) -
                                                      ImageRecord::thumbnailHeight),
                    image);
  return true;
}

bool MainWindow::beginEdit() {
  disableAllMenuItems();
  return false;
}

bool MainWindow::endEdit() {
  updateMenuState();
  return false;
}

void MainWindow::log(std::optional<std::string_view> statusText,
                     std::optional<std::string_view> detailText) {
  if (debugOpen_.load()) {
    if (statusText) logSink_->add(*statusText);
    if (detailText) logSink_->add(*detailText);
  }
  if (!statusText) return;
  if (onMainThread()) {
    statusField->setText(QString::fromUtf8(statusText->data(), statusText->size()));
  } else {
    postStatus(std::string(*statusText));
  }
}

bool MainWindow::isDebugWindowOpen() const { return debugOpen_.load(); }

void MainWindow::toggleDebugWindow() {
  if (!debugWindow) {
    menuItem(1055)->setChecked(true);
    debugWindow = new DebugWindow(*this);
    logSink_->attach(debugWindow);
    debugOpen_.store(true);
    debugWindow->show();
    return;
  }
  // Once detached (under the sink's lock) no log call can reach the window.
  std::unique_ptr<DebugWindow> closing(logSink_->detach());
  debugOpen_.store(false);
  debugWindow = nullptr;
  menuItem(1055)->setChecked(false);
  closing->close();
}

void MainWindow::changeWorkingDirectory() {
  std::string dir = settings.directory;
  const auto separator = dir.find_last_of("\\/");
  dir = separator == std::string::npos ? std::string() : dir.substr(0, separator);

  const auto codeText = [](int rc) {
    const auto code = static_cast<std::uint32_t>(rc);
    std::string hex;
    char byte[3];
    for (std::uint32_t rest = code; rest != 0 || hex.empty(); rest >>= 8) {
      std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(rest & 0xFF));
      hex.insert(0, byte);
    }
    return std::to_string(code) + " (0x" + hex + ")";
  };

  bool driveError = false;
  bool directoryError = false;
  if (dir.size() > 2 && dir[1] == ':') {
    char letter = dir[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    log(std::nullopt, std::string("==> set \"") + letter + ":\" as current drive");
    const int rc = platform::setDefaultDisk(static_cast<std::uint32_t>(letter - 64));
    if (rc != 0) {
      driveError = true;
      log(std::nullopt, "==> ignoring error: DosSetDefaultDisk() returned rc=" + codeText(rc));
    }
  }
  if (dir != ".") {
    log(std::nullopt, "==> set \"" + dir + "\" as current directory");
    const int rc = platform::setCurrentDir(dir);
    if (rc != 0) {
      directoryError = true;
      log(std::nullopt, "==> ignoring error: DosSetCurrentDir() returned rc=" + codeText(rc));
    }
  }
  if (!driveError && !directoryError) return;

  std::string current;
  platform::queryCurrentDir(current);
  const std::string where =
      std::string(1, static_cast<char>(platform::queryCurrentDisk() + 64)) + ":\\" + current;
  const char* what = driveError && directoryError ? "drive and directory"
                     : driveError                 ? "drive"
                                                  : "directory";
  platform::MessageBoxRequest box;
  box.owner = this;
  box.title = version::programName;
  box.text = std::string("Failed to change the ") + what + " to \"" + dir +
             "\".  Current working directory is \"" + where + "\".";
  box.icon = platform::MessageBoxRequest::Icon::error;
  platform::showMessageBox(box);
}

void MainWindow::setSpeedText(const std::string& text) {
  onThread1([this, text] { speedField->setText(QString::fromStdString(text)); });
}

void MainWindow::setCountText(const std::string& text) {
  onThread1([this, text] { countField->setText(QString::fromStdString(text)); });
}

void MainWindow::setContainerEnabled(bool enabled) {
  onThread1([this, enabled] { container->setEnabled(enabled); });
}

int MainWindow::changePendingCount(int delta) {
  int count = 0;
  {
    const std::lock_guard lock(pendingLock_);
    pending_ += delta;
    count = pending_;
  }
  onThread1([this] { refreshQueueButton(); });
  return count;
}

int MainWindow::pendingCount() const {
  const std::lock_guard lock(pendingLock_);
  return pending_;
}

void MainWindow::refreshQueueButton() {
  const int count = pendingCount();
  QAction* purge = menuItem(1065);
  purge->setCheckable(true);
  if (count > 0) {
    const Camera* camera = cameraThread ? cameraThread->camera() : nullptr;
    queueButton->setCheckable(true);
    queueButton->setToolTip("click to purge all items in the camera queue");
    queueButton->setText(QString::number(count));
    purge->setEnabled(true);
    purge->setChecked(camera && camera->isPurging());
    purge->setText(menuLabel(("~Purge items (" + std::to_string(count) + ")").c_str(), "Alt+P"));
  } else {
    queueButton->setChecked(false);
    queueButton->setCheckable(false);
    queueButton->setToolTip(QString());
    queueButton->setText("0");
    purge->setChecked(false);
    purge->setEnabled(false);
    purge->setText(menuLabel("~Purge items", "Alt+P"));
  }
}

void MainWindow::postMessageBox(const platform::MessageBoxRequest& request, bool closeAfter) {
  post([this, request, closeAfter] {
    const QPointer<MainWindow> window(this);
    platform::openMessageBox(request, [window, closeAfter](platform::MessageBoxRequest::Answer) {
      if (closeAfter && window) window->close();
    });
  });
}

// Without a driver object there is no connection.
bool MainWindow::isConnected() const {
  const Camera* camera = cameraThread ? cameraThread->camera() : nullptr;
  return camera && camera->isConnected();
}

void MainWindow::startScript(const std::string& commandLine, bool foreground) {
  launchScript(commandLine, foreground,
               [this](const std::string& detail) { log(std::nullopt, detail); });
}

// The debug window would refuse the application's own close of every window.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (debugWindow) toggleDebugWindow();
  QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  windowResize();
}
