#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "camera/CameraHost.h"
#include "models/CameraModel.h"
#include "platform/File.h"
#include "platform/SerialPort.h"
#include "settings/ConnectionSettings.h"

class ImageRecord;
class ImageStore;

// The camera driver interface and its base: one driver object exists at a
// time, living on the camera connection thread. Requests reach it through
// queueRequest() from any thread and run one at a time, in posting order, in
// command(). Operations that act on the port or the camera return 1 on
// success and 0 on failure, and never throw. The driver reaches the program
// only through its host.
class Camera : public QObject {
  Q_OBJECT

 public:
  enum Request : int {
    requestGrayscaleThumbnail = 1000,
    requestColourThumbnail = 1001,
    requestTransfer = 1002,
    requestDelete = 1003,
    requestConnect = 1006,
    requestDisconnect = 1007,
  };

  explicit Camera(CameraHost& host);
  ~Camera() override;

  virtual int openConnection(std::uint32_t speed);
  virtual int closeConnection();
  virtual int purgeInput();
  virtual int openCard();
  virtual int closeCard();
  virtual int signOff();
  virtual int powerUp();
  virtual int powerDown();
  virtual int speedSetAtPowerUp();
  virtual int setSpeed(std::uint32_t speed);
  virtual void log(std::optional<std::string_view> statusText,
                   std::optional<std::string_view> detailText = std::nullopt);
  // A detail text that costs something to build, built only while somebody
  // listens: logDetail([&] { return "..." + std::to_string(n); }).
  template <class Build>
  void logDetail(Build&& build) {
    if (host.isDebugWindowOpen()) log(std::nullopt, std::forward<Build>(build)());
  }
  virtual int waitForByte(std::uint8_t expected, std::uint8_t* received = nullptr);
  virtual int sendResponseByte(std::uint8_t byte);
  virtual const char* cameraTypeName() const = 0;
  virtual int getCameraInfo() = 0;
  virtual int getImageList() = 0;
  virtual int getColourThumbnail(std::uint32_t recordNumber) = 0;
  virtual int getGrayscaleThumbnail(std::uint32_t recordNumber) = 0;
  virtual int transferImage(std::uint32_t recordNumber) = 0;
  virtual int deleteImage(std::uint32_t recordNumber) = 0;

  static std::uint32_t swapLong(std::uint32_t value);
  static std::uint16_t swapShort(std::uint16_t value);
  // Gives the file the record's date and time (last write and last access);
  // always 1.
  int setFileDate(const std::string& path, const ImageRecord& record);
  // The record of the picture list with this number, or none; logs the
  // search.
  std::shared_ptr<ImageRecord> findRecord(std::uint32_t recordNumber);
  // The camera's picture list.
  ImageStore& pictures() { return host.pictures(); }

  // The picture files of transfers. createPictureFile() opens the staged
  // file for path: created (go on), exists (a file of that name stays, as
  // "Overwrite Duplicates" asks: the request counts as done) or failed; it
  // logs the last two, an existing file with existsText as the status.
  // finishPictureFile() dates the file and puts it in
  // place, synced, only when it holds exactly size bytes; 1 or 0, logging the
  // failure. keepFailed() leaves what arrived for the dispatcher, which
  // removes it when "Delete Failed Transfers" is set.
  enum class PictureFile { created, exists, failed };
  PictureFile createPictureFile(platform::StagedFile& file, const std::string& path,
                                std::string_view existsText = "Image file already exists.");
  int finishPictureFile(platform::StagedFile& file, const std::string& path, std::uint32_t size,
                        const ImageRecord& record);
  void keepFailed(platform::StagedFile& file);
  // The record's file on the PC: "Directory" + its file name.
  std::string localPath(const ImageRecord& record);
  // The progress bar at current of total, both scaled down together where
  // they pass the bar's signed 32-bit counts (a camera's sizes reach 2^32).
  void showProgress(std::uint64_t current, std::uint64_t total);

  int sendBreak(std::uint32_t milliseconds);
  int sendCommandByte(std::uint8_t byte);
  int writePort(const void* buffer, std::size_t length);
  int readPort(void* buffer, std::size_t length);
  // The same, given up at the deadline however the bytes come.
  int readPort(void* buffer, std::size_t length, std::chrono::steady_clock::time_point deadline);

  // Any thread: counts the request and posts it to this object.
  void queueRequest(int id, std::uint32_t recordNumber);
  // Connection thread: runs one request, then the dequeue bookkeeping.
  void command(int id, std::uint32_t recordNumber);

  bool isConnected() const { return connectedFlag.load(); }
  void setPurge(bool on) { purgeFlag.store(on); }
  bool isPurging() const { return purgeFlag.load(); }

  // Any thread: no further request runs; the connection thread's event loop
  // ends once the request running now (if any) has finished, so that the
  // driver can be destroyed there between two requests.
  void requestClose();
  // Connection thread, after its event loop has ended: the exception that
  // escaped a request and ended the loop, if one did.
  std::exception_ptr takeEscapedException();

 protected:
  bool event(QEvent* event) override;

  CameraHost& host;
  // The settings as they stood when the running request began (or the
  // driver was made): the same for a whole request.
  ConnectionSettings settings;
  // The row of the camera type; the default type's outside the list.
  const CameraModel& model;
  platform::SerialPort port;
  std::uint32_t portRate = 0;
  std::uint16_t imagesInMemory = 0;
  std::uint16_t imagesOnCard = 0;
  std::uint16_t cameraType = 0;
  int poweredUpFlag = 0;
  // Written by thread 1 (queue button), read and cleared here.
  std::atomic<bool> purgeFlag{false};
  int cardOpenFlag = 0;
  // Read by thread 1 (shutdown question, menu rules).
  std::atomic<bool> connectedFlag{false};
  // Set by getImageList when the list holds fewer pictures than the camera
  // counts: the connect's last status text, after its count.
  std::string incompleteListText;

  // For a list that may no longer match the camera's numbering: every
  // picture request (thumbnail, transfer, delete) is refused with this
  // status text, without the camera, until the connection is closed.
  void refusePictureRequests(std::string statusText);

 private:
  void thumbnailRequest(int id, std::uint32_t recordNumber);
  void transferRequest(std::uint32_t recordNumber);
  void deleteRequest(std::uint32_t recordNumber);
  void connectRequest();
  void disconnectRequest();
  void dequeue(bool dropped);
  // Whether picture requests are refused; says why in the status field.
  bool refusingPictureRequests();
  void pauseBetweenCommands();
  void queueBatch(int id);
  void runScript(int enabled, int foreground, const std::string& commandLine,
                 const char* placeholder = nullptr, const std::string& value = {});
  void logControlBlock(const platform::DeviceControlBlock& dcb);
  int failOpen(const std::string& name, bool opened, int rc);

  // Requests posted and not yet taken out; those still waiting when the
  // driver goes are taken off the pending count then.
  std::atomic<int> unserved_{0};
  std::atomic<bool> closing_{false};
  // What a failed transfer left behind, for "Delete Failed Transfers".
  std::string failedFile_;
  std::string pictureRequestRefusal_;
  std::exception_ptr escaped_;
};
