#pragma once

#include <QThread>

#include <array>
#include <atomic>

class Camera;
class MainWindow;

// The camera connection thread: all camera and serial work runs on it. It
// creates the driver for the configured camera type and serves its requests
// in its own event loop.
class CameraThread {
 public:
  static constexpr int cameraTypeCount = 19;
  static const std::array<const char*, cameraTypeCount> modelNames;

  explicit CameraThread(MainWindow* owner);
  // Destroys the driver on its own thread between two requests (waiting for a
  // running request to end), then ends and joins the thread.
  ~CameraThread();

  void start();
  // The driver, or none before it is created and after it is destroyed.
  Camera* camera() const { return camera_.load(); }

 private:
  void run();

  MainWindow* owner_;
  std::atomic<Camera*> camera_{nullptr};
  QThread thread_;
};
