/*
 * A camera driver whose behaviour a test scripts and watches from another thread. Each overridden
 * operation first goes through enter, which records the call, looks up the answer, waits if told
 * to and runs the test's hook. Then the operation calls the real Camera, returns the scripted
 * answer, or does both. The script's lock guards the record and the state flags, and its condition
 * variable carries the release to a waiting operation.
 */
#include "tests/support/TestCamera.h"

#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"

namespace test {

std::vector<std::string> TestCamera::Script::calls() const {
  const std::lock_guard guard(lock);
  return recorded;
}

bool TestCamera::Script::isBlocked() const {
  const std::lock_guard guard(lock);
  return blocked;
}

void TestCamera::Script::release() {
  const std::lock_guard guard(lock);
  // This stays set, so a release that comes before the operation is not lost, and later calls of
  // the blocked operation pass without waiting.
  released = true;
  changed.notify_all();
}

bool TestCamera::Script::destroyed() const {
  const std::lock_guard guard(lock);
  return gone;
}

std::thread::id TestCamera::Script::driverThread() const {
  const std::lock_guard guard(lock);
  return thread;
}

TestCamera::TestCamera(CameraHost& host, std::shared_ptr<Script> script)
    : Camera(host), script_(std::move(script)) {
  const std::lock_guard guard(script_->lock);
  script_->thread = std::this_thread::get_id();
}

TestCamera::~TestCamera() {
  // Runs before the base class is destroyed, so "destroyed" is recorded while the Camera part
  // still exists.
  const std::lock_guard guard(script_->lock);
  script_->gone = true;
  script_->recorded.push_back("destroyed");
}

int TestCamera::enter(const std::string& name, const std::string& call, int fallback) {
  int answer = fallback;
  {
    std::unique_lock guard(script_->lock);
    // Recorded before any wait, so a test already sees the call in calls() while it is blocked.
    script_->recorded.push_back(call);
    // The lookup uses the bare name, while the record and the hook get the call with its argument,
    // such as "setSpeed 9600".
    if (const auto found = script_->answers.find(name); found != script_->answers.end()) {
      answer = found->second;
    }
    if (script_->blockIn == name) {
      script_->blocked = true;
      script_->changed.notify_all();
      // The wait gives up the lock, so the test can call isBlocked() and release() meanwhile.
      script_->changed.wait(guard, [this] { return script_->released; });
      script_->blocked = false;
    }
  }
  // Runs without the lock, so the hook may call calls() or release(), which take it. The answer is
  // already chosen, so a change to answers here counts from the next call on.
  if (script_->during) script_->during(*this, call);
  return answer;
}

int TestCamera::openConnection(std::uint32_t speed) {
  enter("openConnection", "openConnection " + std::to_string(speed));
  // The result is the real one; an entry in answers has no effect here, nor in closeConnection,
  // closeCard and setSpeed.
  return Camera::openConnection(speed);
}

int TestCamera::closeConnection() {
  enter("closeConnection", "closeConnection");
  return Camera::closeConnection();
}

int TestCamera::openCard() {
  const int answer = enter("openCard", "openCard");
  // A scripted 0 skips the real step, so the base class does not take the card as opened.
  if (answer) Camera::openCard();
  return answer;
}

int TestCamera::closeCard() {
  enter("closeCard", "closeCard");
  return Camera::closeCard();
}

int TestCamera::signOff() { return enter("signOff", "signOff"); }

int TestCamera::powerUp() {
  const int answer = enter("powerUp", "powerUp");
  if (answer) Camera::powerUp();
  return answer;
}

int TestCamera::powerDown() {
  const int answer = enter("powerDown", "powerDown");
  // Unlike powerUp, the real step runs even when the scripted answer is 0.
  Camera::powerDown();
  return answer;
}

int TestCamera::speedSetAtPowerUp() { return enter("speedSetAtPowerUp", "speedSetAtPowerUp", 0); }

int TestCamera::setSpeed(std::uint32_t speed) {
  enter("setSpeed", "setSpeed " + std::to_string(speed));
  return Camera::setSpeed(speed);
}

int TestCamera::getCameraInfo() { return enter("getCameraInfo", "getCameraInfo"); }

int TestCamera::getImageList() {
  const int answer = enter("getImageList", "getImageList");
  // The records are added whatever the answer, so a failing listing can still leave pictures
  // behind.
  for (int i = 0; i < script_->pictures; ++i) {
    host.pictures().add(std::make_shared<ImageRecord>("\\DCIM", "PICT" + std::to_string(i) + ".JPG",
                                                      1000 + i, 0x2A21, 0x6000, true, false));
  }
  return answer;
}

int TestCamera::getColourThumbnail(std::uint32_t recordNumber) {
  return enter("getColourThumbnail", "getColourThumbnail " + std::to_string(recordNumber));
}

int TestCamera::getGrayscaleThumbnail(std::uint32_t recordNumber) {
  return enter("getGrayscaleThumbnail", "getGrayscaleThumbnail " + std::to_string(recordNumber));
}

int TestCamera::transferImage(std::uint32_t recordNumber) {
  const int answer = enter("transferImage", "transferImage " + std::to_string(recordNumber));
  // A failed transfer leaves what arrived, as a driver does.
  if (!answer && script_->partialOnFailure) {
    if (const auto record = findRecord(recordNumber)) {
      platform::StagedFile file;
      // Only a newly created file gets the four bytes; with any other outcome nothing is written.
      if (createPictureFile(file, localPath(*record)) == PictureFile::created) {
        std::size_t written = 0;
        file.write("part", 4, written);
        keepFailed(file);
      }
    }
  }
  return answer;
}

int TestCamera::deleteImage(std::uint32_t recordNumber) {
  const int answer = enter("deleteImage", "deleteImage " + std::to_string(recordNumber));
  if (answer) {
    // The record goes only when the answer is not 0; an unknown number still returns the scripted
    // answer.
    if (const auto record = findRecord(recordNumber)) host.pictures().remove(record.get());
  }
  return answer;
}

}  // namespace test
