#include "camera/CameraThread.h"

#include <QEventLoop>
#include <string>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "camera/drivers/DC210Camera.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/System.h"

namespace {

using Factory = std::unique_ptr<Camera> (*)(MainWindow*);

// The factory a model's row names once its driver is written, such as
// makeDriver<DC210Camera>.
template <class Driver>
std::unique_ptr<Camera> makeDriver(MainWindow* owner) {
  return std::make_unique<Driver>(owner);
}

struct CameraModel {
  const char* name;
  const char* selectedText;
  // None while the model's driver is not part of the program.
  Factory create;
};

constexpr const char* projectO = "-> selected camera type is \"Project 'O'\"";
constexpr const char* digita = "-> selected camera type is \"Digita\"";
constexpr const char* dc25 = "-> selected camera type is DC25";
constexpr const char* dc120 = "-> selected camera type is DC120";
constexpr const char* dc210 = "-> selected camera type is DC200/DC210/DC215";
constexpr const char* dc240 = "-> selected camera type is DC240/DC280";

// Indexed by the "Camera Type" setting; a model is served once its driver's
// factory stands in its row.
constexpr std::array<CameraModel, CameraThread::cameraTypeCount> models{{
    {"Agfa ePhoto", projectO, nullptr},               // 0
    {"Digita", digita, nullptr},                      // 1
    {"Epson PhotoPC", projectO, nullptr},             // 2
    {"Kodak DC25", dc25, nullptr},                    // 3
    {"Kodak DC120", dc120, nullptr},                  // 4
    {"Kodak DC200", dc210, makeDriver<DC210Camera>},  // 5
    {"Kodak DC210", dc210, makeDriver<DC210Camera>},  // 6
    {"Kodak DC215", dc210, makeDriver<DC210Camera>},  // 7
    {"Kodak DC220", digita, nullptr},                 // 8
    {"Kodak DC240", dc240, nullptr},                  // 9
    {"Kodak DC260", digita, nullptr},                 // 10
    {"Kodak DC265", digita, nullptr},                 // 11
    {"Kodak DC280", dc240, nullptr},                  // 12
    {"Minolta Dimage", digita, nullptr},              // 13
    {"Nikon CoolPix", projectO, nullptr},             // 14
    {"Olympus", projectO, nullptr},                   // 15
    {"Sanyo VPC/DSC", projectO, nullptr},             // 16
    {"Sierra SD640", projectO, nullptr},              // 17
    {"Toshiba PDR-2", projectO, nullptr},             // 18
}};

// Qt's event queue has no bound; the size logged is what a window system
// queue of the default 10 messages would have after the increase.
constexpr int defaultQueueSize = 10;

void detail(MainWindow* owner, const std::string& text) { owner->log(std::nullopt, text); }

void showError(MainWindow* owner, const char* title, const std::string& text, bool closeAfter) {
  platform::MessageBoxRequest box;
  box.owner = owner;
  box.title = title;
  box.text = text;
  box.buttons = platform::MessageBoxRequest::Buttons::ok;
  box.icon = platform::MessageBoxRequest::Icon::error;
  owner->postMessageBox(box, closeAfter);
}

}  // namespace

const std::array<const char*, CameraThread::cameraTypeCount> CameraThread::modelNames = [] {
  std::array<const char*, cameraTypeCount> names{};
  for (std::size_t type = 0; type < names.size(); ++type) names[type] = models[type].name;
  return names;
}();

CameraThread::CameraThread(MainWindow* owner) : CameraThread(owner, nullptr) {}

CameraThread::CameraThread(MainWindow* owner, Driver driver)
    : owner_(owner), driver_(std::move(driver)) {
  detail(owner_, "-> camera connection thread created");
}

CameraThread::~CameraThread() {
  Camera* camera = nullptr;
  {
    const std::lock_guard guard(lock_);
    ending_ = true;
    camera = camera_.load();
  }
  if (camera) {
    detail(owner_, "=> closing the camera connection object window");
    camera->requestClose();
  }
  if (thread_) thread_->wait();
  // A loop ended by an escaped exception leaves its driver behind; its thread
  // is gone, so nothing else can touch it now.
  abandoned_.reset();
  camera_ = nullptr;
  detail(owner_, "=> destructing camera connection thread");
}

void CameraThread::start() {
  thread_.reset(QThread::create([this] { run(); }));
  thread_->start();
}

void CameraThread::run() {
  constexpr const char* title = "PHOVA Camera Service Thread Exception Error";
  try {
    serve();
  } catch (const platform::Exception& exception) {
    detail(owner_, "-> PHOVA Camera Service Thread Exception Error:\n" + exception.text());
    showError(owner_, title, exception.text(), false);
  } catch (...) {
    detail(owner_, "-> PHOVA Camera Service Thread Exception Error:  unknown exception");
    showError(owner_, title, "Unknown exception.", false);
  }
}

void CameraThread::serve() {
  const ConnectionSettings& settings = owner_->settings;
  int rc = 0;
  if (settings.useHighestPriority) {
    detail(owner_, "-> increase connection thread priority to highest level possible");
    rc = platform::setThreadPriority(platform::PriorityClass::foregroundServer, 31);
  } else {
    detail(owner_, "-> increase priority for connection thread");
    rc = platform::setThreadPriority(platform::PriorityClass::timeCritical, 31);
  }
  if (rc != 0) {
    detail(owner_,
           "WARNING: could not raise the connection thread priority; rc==" + std::to_string(rc));
  }

  int queueSize = defaultQueueSize;
  if (settings.queueSizeIncrease >= 1) {
    detail(owner_,
           "-> increase the message queue size by " + std::to_string(settings.queueSizeIncrease));
    queueSize += settings.queueSizeIncrease;
  }
  detail(owner_, "-> thread message queue size is " + std::to_string(queueSize));
  detail(owner_, "-> creating camera connection object window");

  std::unique_ptr<Camera> camera;
  {
    const std::lock_guard guard(lock_);
    if (ending_) return;
    camera = createDriver();
    camera_ = camera.get();
  }
  if (!camera) return;

  detail(owner_, "-> running connection thread message loop");
  QEventLoop loop;
  loop.exec();
  if (auto escaped = camera->takeEscapedException()) {
    abandoned_ = std::move(camera);
    std::rethrow_exception(escaped);
  }
  camera.reset();
  camera_ = nullptr;
  detail(owner_, "=> NOTE: camera connection thread message loop is ending!");
}

std::unique_ptr<Camera> CameraThread::createDriver() {
  const unsigned type = owner_->settings.cameraType;
  if (type < models.size()) detail(owner_, models[type].selectedText);
  if (driver_) return driver_(owner_);
  if (type < models.size() && models[type].create) return models[type].create(owner_);

  // A listed model whose driver is not part of the program yet is refused as a
  // type outside the list is.
  detail(owner_, "ERROR: camera type \"" + std::to_string(type) + "\" not supported");
  showError(owner_, "PHOVA Camera Service Thread Error", "Camera type not supported.", true);
  return nullptr;
}
