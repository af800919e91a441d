/*
 * Runs the camera driver on a thread of its own. The new thread picks a driver from the camera
 * type in the settings, creates it there and then sits in a Qt event loop that delivers the queued
 * requests to it. lock_ orders the driver's creation against destruction of the thread object,
 * with ending_ and camera_ as the state they share. Exceptions that leave the loop or the setup
 * end in a log entry and a message box.
 */
#include "camera/CameraThread.h"

#include <QEventLoop>
#include <array>
#include <string>

#include "camera/Camera.h"
#include "camera/CameraHost.h"
#include "camera/drivers/DC120Camera.h"
#include "camera/drivers/DC210Camera.h"
#include "camera/drivers/DC240Camera.h"
#include "camera/drivers/DC25Camera.h"
#include "camera/drivers/DigitaCamera.h"
#include "camera/drivers/ProjectOCamera.h"
#include "models/CameraModel.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/System.h"

namespace {

using Factory = std::unique_ptr<Camera> (*)(CameraHost&);

template <class Driver>
std::unique_ptr<Camera> makeDriver(CameraHost& host) {
  return std::make_unique<Driver>(host);
}

// The driver class of each camera family; a family without one is not served.
struct FamilyDriver {
  CameraFamily family;
  Factory create;
};

// A family is served only if it has a row here; the order of rows has no effect while each family
// appears once.
constexpr FamilyDriver familyDrivers[] = {
    {CameraFamily::kodakDC120, makeDriver<DC120Camera>},
    {CameraFamily::kodakDC210, makeDriver<DC210Camera>},
    {CameraFamily::kodakDC25, makeDriver<DC25Camera>},
    {CameraFamily::digita, makeDriver<DigitaCamera>},
    {CameraFamily::projectO, makeDriver<ProjectOCamera>},
    {CameraFamily::kodakDC240, makeDriver<DC240Camera>},
};

Factory driverOf(CameraFamily family) {
  for (const FamilyDriver& entry : familyDrivers) {
    if (entry.family == family) return entry.create;
  }
  return nullptr;
}

// Qt's event queue has no bound; the size logged is what a window system
// queue of the default 10 messages would have after the increase.
constexpr int defaultQueueSize = 10;

void detail(CameraHost& host, const std::string& text) { host.log(std::nullopt, text); }

void showError(CameraHost& host, const char* title, const std::string& text, bool closeAfter) {
  platform::MessageBoxRequest box;
  box.title = title;
  box.text = text;
  box.buttons = platform::MessageBoxRequest::Buttons::ok;
  box.icon = platform::MessageBoxRequest::Icon::error;
  host.postMessageBox(box, closeAfter);
}

}  // namespace

CameraThread::CameraThread(CameraHost& host) : CameraThread(host, nullptr) {}

CameraThread::CameraThread(CameraHost& host, Driver driver)
    : host_(host), driver_(std::move(driver)) {
  detail(host_, "-> camera connection thread created");
}

// Under the lock there are two outcomes: the driver is already published in camera_ and gets a
// close request, or ending_ is seen by serve() before it creates one. Either way the join below
// can finish.
CameraThread::~CameraThread() {
  Camera* camera = nullptr;
  {
    const std::lock_guard guard(lock_);
    ending_ = true;
    camera = camera_.load();
  }
  if (camera) {
    detail(host_, "=> closing the camera connection object window");
    camera->requestClose();
  }
  if (thread_.joinable()) thread_.join();
  // A loop ended by an escaped exception leaves its driver behind; its thread
  // is gone, so nothing else can touch it now.
  abandoned_.reset();
  camera_ = nullptr;
  detail(host_, "=> destructing camera connection thread");
}

void CameraThread::start() {
  // The lambda uses this object until the join in the destructor. Calling it again before that
  // join would terminate the program, since a joinable std::thread must not be assigned to.
  thread_ = std::thread([this] { run(); });
}

// Nothing may escape from here: an exception leaving a std::thread's function terminates the
// program.
void CameraThread::run() {
  constexpr const char* title = "PHOVA Camera Service Thread Exception Error";
  try {
    serve();
  } catch (const platform::Exception& exception) {
    // The text on a line of its own: a log line holds no line break.
    detail(host_, "-> PHOVA Camera Service Thread Exception Error:");
    detail(host_, exception.text());
    showError(host_, title, exception.text(), false);
  } catch (...) {
    detail(host_, "-> PHOVA Camera Service Thread Exception Error:  unknown exception");
    showError(host_, title, "Unknown exception.", false);
  }
}

void CameraThread::serve() {
  // Camera type, priority and queue size are fixed by this copy for the life of the thread; later
  // changes to them are not picked up here.
  const ConnectionSettings settings = host_.settingsSnapshot();
  int rc = 0;
  if (settings.useHighestPriority) {
    detail(host_, "-> increase connection thread priority to highest level possible");
    rc = platform::setThreadPriority(platform::PriorityClass::foregroundServer, 31);
  } else {
    detail(host_, "-> increase priority for connection thread");
    rc = platform::setThreadPriority(platform::PriorityClass::timeCritical, 31);
  }
  // A failure is only logged, and the service goes on.
  if (rc != 0) {
    detail(host_,
           "WARNING: could not raise the connection thread priority; rc==" + std::to_string(rc));
  }

  int queueSize = defaultQueueSize;
  // An increase of 5 logs 15; zero or less leaves 10.
  if (settings.queueSizeIncrease >= 1) {
    detail(host_,
           "-> increase the message queue size by " + std::to_string(settings.queueSizeIncrease));
    queueSize += settings.queueSizeIncrease;
  }
  detail(host_, "-> thread message queue size is " + std::to_string(queueSize));
  detail(host_, "-> creating camera connection object window");

  std::unique_ptr<Camera> camera;
  {
    const std::lock_guard guard(lock_);
    if (ending_) return;
    // Created on this thread, so that the QObject belongs to it and its events are delivered by
    // the loop below.
    camera = createDriver(settings.cameraType);
    camera_ = camera.get();
  }
  if (!camera) return;

  detail(host_, "-> running connection thread message loop");
  QEventLoop loop;
  loop.exec();
  if (auto escaped = camera->takeEscapedException()) {
    // Kept alive rather than destroyed, because camera_ still points to it and the destructor will
    // call requestClose() through it.
    abandoned_ = std::move(camera);
    std::rethrow_exception(escaped);
  }
  camera.reset();
  camera_ = nullptr;
  detail(host_, "=> NOTE: camera connection thread message loop is ending!");
}

std::unique_ptr<Camera> CameraThread::createDriver(std::uint16_t type) {
  const CameraModel* model = cameraModel(type);
  if (model) detail(host_, model->selectedText);
  // A driver function given to the constructor wins over the table, even for a type outside the
  // list.
  if (driver_) return driver_(host_);
  if (const Factory create = model ? driverOf(model->family) : nullptr) return create(host_);

  // A listed model whose driver is not part of the program yet is refused as a
  // type outside the list is.
  detail(host_, "ERROR: camera type \"" + std::to_string(type) + "\" not supported");
  showError(host_, "PHOVA Camera Service Thread Error", "Camera type not supported.", true);
  return nullptr;
}
