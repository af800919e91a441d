#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app/DebugWindow.h"
#include "app/ErrorCode.h"
#include "app/ImageContainer.h"
#include "app/ImageModel.h"
#include "app/LogSink.h"
#include "app/MenuTable.h"
#include "app/ScriptLauncher.h"
#include "app/Version.h"
#include "app/WindowRect.h"
#include "camera/Camera.h"
#include "camera/CameraThread.h"
#include "platform/Exception.h"
#include "platform/File.h"
#include "platform/System.h"

namespace {

constexpr const char* mainApplication = "PHOVA Main Window";
constexpr const char* queueButtonFlyOver = "items remaining in the camera queue";

bool onMainThread() { return QThread::currentThread() == qApp->thread(); }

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

namespace {

std::string currentFolder() {
  std::string folder;
  platform::queryCurrentDir(folder);
  return "/" + folder;
}

// The file name of a path, without its folder.
std::string fileNameOf(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

MainWindow::MainWindow(const std::string& profileFileName)
    : profile(profileFileName),
      settings(profile),
      thread1Queue(*this),
      logSink_(std::make_unique<LogSink>()),
      imageModel_(std::make_unique<ImageModel>(
          imageStore, [this](std::function<void()> work) { post(std::move(work)); })) {
  startFolder_ = currentFolder();
  // The log lies in the transfer folder, the profile in it by default
  // ("Directory" may change while a list stands): no picture takes their
  // names.
  imageStore.setReservedNames({DebugWindow::logFileName, fileNameOf(profileFileName)});
  Q_INIT_RESOURCE(phova);
  setWindowTitle(version::programName);
  setWindowIcon(QIcon(":/phova/phova.png"));
  QApplication::setWindowIcon(windowIcon());
  // What a box without a title of its own shows.
  QApplication::setApplicationName(version::programName);

  auto* frameClient = new QWidget(this);
  auto* frameLayout = new QVBoxLayout(frameClient);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(0);

  auto* clientCanvas = new QWidget(frameClient);
  auto* clientLayout = new QGridLayout(clientCanvas);
  clientLayout->setContentsMargins(5, 5, 5, 5);
  container = new ImageContainer(*this, *imageModel_, clientCanvas);
  connect(imageModel_.get(), &ImageModel::renameRefused, this,
          [this](const QString& status, const QString& detail) {
            log(status.toStdString(), detail.toStdString());
          });
  clientLayout->addWidget(container, 0, 0);

  editEnterHandler.mainWindow = this;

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

  startConnectionThread();

  log(std::nullopt, "starting new thread to find available COM ports");
  findComPorts();

  startDrive = platform::queryCurrentDisk();
  platform::queryCurrentDir(startDirectory);
  changeWorkingDirectory();

  if (settings->useHighestPriority) {
    log(std::nullopt, "increase GUI thread priority to highest level possible");
    const int rc = platform::setThreadPriority(platform::PriorityClass::foregroundServer, 31);
    // The other threads already use the window: a refusal is only reported.
    if (rc != 0) {
      log(std::nullopt,
          "WARNING: could not raise the GUI thread priority; rc==" + std::to_string(rc));
    }
  }
}

// In this order: the container's handlers, so that no callback reaches a
// window being torn down (and the view lets go of the model before the
// records go); the connection thread, which logs to the end; the debug
// window; the start drive and directory.
MainWindow::~MainWindow() {
  container->setHandlersAttached(false);
  container->setModel(nullptr);
  // Waits until the driver is gone from its own thread.
  cameraThread.reset();
  if (debugWindow) {
    try {
      toggleDebugWindow();
    } catch (const platform::Exception& exception) {
      showExceptionBox(exception.text());
    }
  }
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
  // Room for the largest count of a camera list, "65535/65535".
  countField = makeField(bar, Qt::AlignCenter, 11, background, "number of selected images");
  countField->setFixedWidth(fieldWidth(*countField, 11));
  speedField = makeField(bar, Qt::AlignCenter, 6, background, "speed of established connection");
  speedField->setFixedWidth(fieldWidth(*speedField, 6));

  queueButton = new QPushButton("0", bar);
  queueButton->setFocusPolicy(Qt::NoFocus);
  queueButton->setCheckable(false);
  queueButton->setToolTip(queueButtonFlyOver);
  queueButton->setStyleSheet("QPushButton:checked { background-color: red; }");
  connect(queueButton, &QPushButton::clicked, this, [this] { command(menuTable::queueButton); });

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

void MainWindow::startConnectionThread() {
  log(std::nullopt, "starting new thread for the camera connection");
  cameraThread = std::make_unique<CameraThread>(*this);
  cameraThread->start();
}

void MainWindow::findComPorts() {
  log(std::nullopt, "serial port auto-detect disabled; tagging all ports as available");
  settings.change([](ConnectionSettings& all) { all.comPortAvailable.fill(1); });
  QTimer::singleShot(500, this, [this] {
    log("", "application ready to run; enabling menu bar");
    updateMenuState();
    if (settings->automaticallyConnect) {
      log(std::nullopt, "sending auto-connect message");
      menuItem(menuTable::connect)->trigger();
    }
  });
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
    thread1Queue.postLatest(
        statusField, [this, text = QString::fromUtf8(statusText->data(), statusText->size())] {
          statusField->setText(text);
        });
  }
}

bool MainWindow::isDebugWindowOpen() const { return debugOpen_.load(); }

void MainWindow::toggleDebugWindow() {
  if (!debugWindow) {
    // Built first: a window that cannot be built leaves no check mark.
    debugWindow = new DebugWindow(*this);
    menuItem(menuTable::debugWindow)->setChecked(true);
    logSink_->attach(debugWindow);
    debugOpen_.store(true);
    debugWindow->show();
    return;
  }
  // Once detached (under the sink's lock) no log call can reach the window.
  std::unique_ptr<DebugWindow> closing(logSink_->detach());
  debugOpen_.store(false);
  debugWindow = nullptr;
  menuItem(menuTable::debugWindow)->setChecked(false);
  closing->saveAndHide();
}

void MainWindow::changeWorkingDirectory() {
  std::string dir = settings->directory;
  const auto separator = dir.find_last_of("\\/");
  dir = separator == std::string::npos ? std::string() : dir.substr(0, separator);

  bool driveError = false;
  bool directoryError = false;
  if (dir.size() > 2 && dir[1] == ':') {
    char letter = dir[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    log(std::nullopt, std::string("==> set \"") + letter + ":\" as current drive");
    const int rc = platform::setDefaultDisk(static_cast<std::uint32_t>(letter - 64));
    if (rc != 0) {
      driveError = true;
      log(std::nullopt, "==> ignoring error: DosSetDefaultDisk() returned rc=" +
                            decimalAndHex(static_cast<std::uint32_t>(rc)));
    }
  }
  // A relative folder is taken from the start folder, as for the pictures
  // and the log, never from wherever an earlier change left the process.
  // The empty text is passed on as it is, and refused.
  if (dir != "." || currentFolder() != startFolder_) {
    log(std::nullopt, "==> set \"" + dir + "\" as current directory");
    const int rc = platform::setCurrentDir(dir.empty() ? dir : resolvedDirectory(dir));
    if (rc != 0) {
      directoryError = true;
      log(std::nullopt, "==> ignoring error: DosSetCurrentDir() returned rc=" +
                            decimalAndHex(static_cast<std::uint32_t>(rc)));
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

std::string MainWindow::resolvedDirectory(const std::string& directory) const {
  return platform::resolvedPath(directory, startFolder_);
}

std::string MainWindow::transferDirectory() const { return resolvedDirectory(settings->directory); }

ConnectionSettings MainWindow::settingsSnapshot() const {
  ConnectionSettings snapshot = settings.snapshot();
  snapshot.directory = resolvedDirectory(snapshot.directory);
  return snapshot;
}

std::optional<std::uint32_t> MainWindow::takePictureNumber() {
  return settings.takePictureNumber();
}

void MainWindow::saveNumbering() {
  profile.setInteger(ConnectionSettings::application, "Numbering Resumes At",
                     settings.numberingResumesAt());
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

// Under the count's lock, as the queue button sets the flag.
int MainWindow::countRequestDone(std::atomic<bool>& purge) {
  int count = 0;
  {
    const std::lock_guard lock(pendingLock_);
    count = --pending_;
    if (count < 1) purge = false;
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
  const menuTable::Item& purgeItem = menuTable::item(menuTable::purgeItems);
  QAction* purge = menuItem(menuTable::purgeItems);
  purge->setCheckable(true);
  if (count > 0) {
    const Camera* camera = cameraThread ? cameraThread->camera() : nullptr;
    queueButton->setCheckable(true);
    queueButton->setToolTip("click to purge all items in the camera queue");
    queueButton->setText(QString::number(count));
    purge->setEnabled(true);
    purge->setChecked(camera && camera->isPurging());
    purge->setText(menuTable::label(purgeItem.label, purgeItem.accelerator,
                                    " (" + std::to_string(count) + ")"));
  } else {
    {
      // A latch that came in as the queue ran empty has nothing to purge.
      const std::lock_guard lock(pendingLock_);
      Camera* camera = cameraThread ? cameraThread->camera() : nullptr;
      if (camera && pending_ == 0) camera->setPurge(false);
    }
    queueButton->setChecked(false);
    queueButton->setCheckable(false);
    queueButton->setToolTip(queueButtonFlyOver);
    queueButton->setText("0");
    purge->setChecked(false);
    purge->setEnabled(false);
    purge->setText(menuTable::label(purgeItem.label, purgeItem.accelerator));
  }
}

void MainWindow::postMessageBox(const platform::MessageBoxRequest& request, bool closeAfter) {
  post([this, box = request, closeAfter]() mutable {
    box.owner = this;
    const QPointer<MainWindow> window(this);
    platform::openMessageBox(box, [window, closeAfter](platform::MessageBoxRequest::Answer) {
      if (closeAfter && window) window->close();
    });
  });
}

// Without a driver object there is no connection.
bool MainWindow::isConnected() const {
  const Camera* camera = cameraThread ? cameraThread->camera() : nullptr;
  return camera && camera->isConnected();
}

void MainWindow::startScript(const std::string& commandLine, bool foreground,
                             const std::string& placeholder, const std::string& value) {
  startScript(
      placeholder.empty() ? commandLine : substitutePlaceholder(commandLine, placeholder, value),
      foreground);
}

void MainWindow::startScript(const std::string& commandLine, bool foreground) {
  launchScript(commandLine, foreground,
               [this](const std::string& detail) { log(std::nullopt, detail); });
}

bool MainWindow::systemCommand() {
  if (isConnected()) {
    platform::MessageBoxRequest question;
    question.owner = this;
    question.title = version::programName;
    question.text = "Quit without disconnecting from the camera?";
    question.buttons = platform::MessageBoxRequest::Buttons::yesNo;
    question.defaultButton = platform::MessageBoxRequest::Answer::no;
    question.icon = platform::MessageBoxRequest::Icon::question;
    if (platform::showMessageBox(question) == platform::MessageBoxRequest::Answer::no) return true;
  }
  // A profile that cannot be written costs the saved position, not the close;
  // the user hears of it once, though the debug window's position fails too.
  std::string reported;
  try {
    platform::Profile::Batch batch(profile);
    WindowRect::of(*this).write(profile, mainApplication);
    profile.setInteger(mainApplication, "debug", debugWindow ? 1 : 0);
    batch.commit();
  } catch (const platform::Exception& exception) {
    reported = exception.text();
    showExceptionBox(reported);
  }
  hide();
  // The debug window would refuse the application's own close of every window.
  if (debugWindow) {
    try {
      toggleDebugWindow();
    } catch (const platform::Exception& exception) {
      if (exception.text() != reported) showExceptionBox(exception.text());
    }
  }
  const platform::SystemVersion version = platform::systemVersion();
  if (version.major > 20 || version.minor >= 40) {
    log(std::nullopt, "-> detected OS/2 version 4 or greater; using normal shutdown");
  }
  return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (systemCommand()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::showExceptionBox(const std::string& text) {
  platform::MessageBoxRequest box;
  box.owner = this;
  box.title = "PHOVA Thread 1 Exception Error";
  box.text = text;
  box.icon = platform::MessageBoxRequest::Icon::error;
  platform::showMessageBox(box);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  windowResize();
}
