#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/Camera.h"

namespace test {

// A driver for tests: the port operations are the real ones of Camera, the
// camera operations record their calls and answer as the test says.
class TestCamera : public Camera {
 public:
  // Shared by the test and the driver, so that it outlives the driver, which
  // is created and destroyed on the connection thread.
  struct Script {
    // Result of each camera operation by name; 1 when not given
    // (speedSetAtPowerUp: 0).
    std::map<std::string, int> answers;
    // getImageList adds this many Kodak-style records.
    int pictures = 0;
    // A failed transferImage leaves a partial file, as drivers do.
    bool partialOnFailure = false;
    // The operation that waits, on entry, until release().
    std::string blockIn;
    // Called on the connection thread at the start of each camera operation.
    std::function<void(TestCamera&, const std::string& call)> during;

    std::vector<std::string> calls() const;
    bool isBlocked() const;
    void release();
    bool destroyed() const;
    std::thread::id driverThread() const;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> recorded;
    bool blocked = false;
    bool released = false;
    bool gone = false;
    std::thread::id thread;
  };

  TestCamera(CameraHost& host, std::shared_ptr<Script> script);
  ~TestCamera() override;

  int openConnection(std::uint32_t speed) override;
  int closeConnection() override;
  int openCard() override;
  int closeCard() override;
  int signOff() override;
  int powerUp() override;
  int powerDown() override;
  int speedSetAtPowerUp() override;
  int setSpeed(std::uint32_t speed) override;
  const char* cameraTypeName() const override { return "Test Camera"; }
  int getCameraInfo() override;
  int getImageList() override;
  int getColourThumbnail(std::uint32_t recordNumber) override;
  int getGrayscaleThumbnail(std::uint32_t recordNumber) override;
  int transferImage(std::uint32_t recordNumber) override;
  int deleteImage(std::uint32_t recordNumber) override;

  platform::SerialPort& serialPort() { return port; }
  // Takes the host's settings as they stand now, as each request does.
  void reloadSettings() { settings = host.settingsSnapshot(); }
  int cardOpen() const { return cardOpenFlag; }
  std::uint32_t rate() const { return portRate; }

 private:
  // Records the call, runs the hooks and gives the answer for name.
  int enter(const std::string& name, const std::string& call, int fallback = 1);

  std::shared_ptr<Script> script_;
};

}  // namespace test
