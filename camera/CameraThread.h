#pragma once

#include <QThread>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class Camera;
class MainWindow;

// The camera connection thread: all camera and serial work runs on it. It
// creates the driver for the configured camera type and serves its requests
// in its own event loop.
class CameraThread {
 public:
  static constexpr int cameraTypeCount = 19;
  static const std::array<const char*, cameraTypeCount> modelNames;

  using Driver = std::function<std::unique_ptr<Camera>(MainWindow*)>;

  explicit CameraThread(MainWindow* owner);
  // Serves the driver that driver makes instead of the camera type's.
  CameraThread(MainWindow* owner, Driver driver);
  // Destroys the driver on its own thread between two requests (waiting for a
  // running request to end), then ends and joins the thread.
  ~CameraThread();

  CameraThread(const CameraThread&) = delete;
  CameraThread& operator=(const CameraThread&) = delete;

  void start();
  // The driver, or none before it is created and after it is destroyed.
  Camera* camera() const { return camera_.load(); }

 private:
  void run();
  void serve();
  // The driver of the configured camera type, or none for a type that has no
  // driver.
  std::unique_ptr<Camera> createDriver();

  MainWindow* owner_;
  Driver driver_;
  std::atomic<Camera*> camera_{nullptr};
  // Guards ending_ against the creation of the driver, so that a driver is
  // never created after the destructor has looked for one.
  std::mutex lock_;
  bool ending_ = false;
  // A driver whose loop an escaped exception ended; deleted with this object.
  std::unique_ptr<Camera> abandoned_;
  std::unique_ptr<QThread> thread_;
};
