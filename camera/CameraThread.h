#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Camera;
class CameraHost;

// The camera connection thread: all camera and serial work runs on it. It
// creates the driver for the configured camera type and serves its requests
// in its own event loop.
class CameraThread {
 public:
  using Driver = std::function<std::unique_ptr<Camera>(CameraHost&)>;

  explicit CameraThread(CameraHost& host);
  // Serves the driver that driver makes instead of the camera type's.
  CameraThread(CameraHost& host, Driver driver);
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
  std::unique_ptr<Camera> createDriver(std::uint16_t cameraType);

  CameraHost& host_;
  Driver driver_;
  std::atomic<Camera*> camera_{nullptr};
  // Guards ending_ against the creation of the driver, so that a driver is
  // never created after the destructor has looked for one.
  std::mutex lock_;
  bool ending_ = false;
  // A driver whose loop an escaped exception ended; deleted with this object.
  std::unique_ptr<Camera> abandoned_;
  // A plain thread running a Qt event loop: its join is one that every
  // checker of threads understands.
  std::thread thread_;
};
