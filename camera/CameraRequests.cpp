#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <chrono>
#include <memory>
#include <utility>

#include "camera/Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/Exception.h"
#include "platform/File.h"
#include "platform/HandOver.h"

namespace {

const QEvent::Type requestEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type closeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// One queued camera request: the id and the record number it is for.
class RequestEvent : public QEvent {
 public:
  RequestEvent(int id, std::uint32_t recordNumber)
      : QEvent(requestEventType), id(id), recordNumber(recordNumber) {}

  const int id;
  const std::uint32_t recordNumber;
};

}  // namespace

void Camera::queueRequest(int id, std::uint32_t recordNumber) {
  // Counted before it is posted, so the dispatcher never counts it down first.
  ++unserved_;
  host.changePendingCount(+1);
  auto event = std::make_unique<RequestEvent>(id, recordNumber);
  platform::handingOver(event.get());
  QCoreApplication::postEvent(this, event.release());
}

void Camera::requestClose() {
  closing_ = true;
  // A read or write running now gives up at once, so the driver goes soon.
  port.cancel();
  // Ahead of the waiting requests; those still delivered after it see closing_.
  auto event = std::make_unique<QEvent>(closeEventType);
  platform::handingOver(event.get());
  QCoreApplication::postEvent(this, event.release(), Qt::HighEventPriority);
}

std::exception_ptr Camera::takeEscapedException() { return std::exchange(escaped_, nullptr); }

bool Camera::event(QEvent* event) {
  platform::takingOver(event);
  if (event->type() == closeEventType) {
    QThread::currentThread()->exit();
    return true;
  }
  if (event->type() != requestEventType) return QObject::event(event);
  if (closing_) return true;
  const auto* request = static_cast<const RequestEvent*>(event);
  try {
    command(request->id, request->recordNumber);
    --unserved_;
  } catch (...) {
    // Ends the connection thread's loop; its handler reports the exception.
    // The request stays unserved, like those behind it.
    escaped_ = std::current_exception();
    closing_ = true;
    QThread::currentThread()->exit();
  }
  return true;
}

void Camera::command(int id, std::uint32_t recordNumber) {
  // Changes made meanwhile apply from the next request on.
  settings = host.settingsSnapshot();
  const bool dropped = purgeFlag;
  if (!dropped) {
    switch (id) {
      case requestGrayscaleThumbnail:
      case requestColourThumbnail:
        thumbnailRequest(id, recordNumber);
        break;
      case requestTransfer:
        transferRequest(recordNumber);
        break;
      case requestDelete:
        deleteRequest(recordNumber);
        break;
      case requestConnect:
        connectRequest();
        break;
      case requestDisconnect:
        disconnectRequest();
        break;
      default:
        break;
    }
  }
  dequeue(dropped);
}

void Camera::dequeue(bool dropped) {
  // The window derives the queue button and "Purge items" from the count.
  const int count = host.countRequestDone(purgeFlag);
  // The dropped requests never reached powerDown: a camera kept awake for
  // them is let sleep as after a served request.
  if (count < 1 && dropped && connectedFlag) powerDown();
  if (count > 0) pauseBetweenCommands();
}

void Camera::refusePictureRequests(std::string statusText) {
  pictureRequestRefusal_ = std::move(statusText);
}

bool Camera::refusingPictureRequests() {
  if (pictureRequestRefusal_.empty()) return false;
  log(pictureRequestRefusal_);
  return true;
}

void Camera::pauseBetweenCommands() {
  const std::uint32_t pause = settings.pauseBetweenCommands;
  if (pause == 0 || purgeFlag) return;
  log(std::nullopt, "(pause for " + std::to_string(pause) + ")");
  // Ended at once when the driver is to go, as a port read is.
  port.pause(std::chrono::milliseconds(pause));
}

std::string Camera::localPath(const ImageRecord& record) {
  return settings.directory + host.pictures().fileName(record);
}

void Camera::runScript(int enabled, int foreground, const std::string& commandLine,
                       const char* placeholder, const std::string& value) {
  if (!enabled || commandLine.empty()) return;
  host.startScript(commandLine, foreground != 0, placeholder ? placeholder : "", value);
}

void Camera::thumbnailRequest(int id, std::uint32_t recordNumber) {
  if (refusingPictureRequests() || !powerUp()) return;
  if (id == requestGrayscaleThumbnail) {
    log(getGrayscaleThumbnail(recordNumber) ? "" : "Unable to transfer grayscale thumbnail.");
  } else {
    log(getColourThumbnail(recordNumber) ? "" : "Unable to transfer colour thumbnail.");
  }
  powerDown();
}

void Camera::transferRequest(std::uint32_t recordNumber) {
  if (refusingPictureRequests()) return;
  std::string path;
  const auto record = findRecord(recordNumber);
  if (record) {
    // The name must not change while the file is being written under it:
    // the path is taken once the edit is shut out.
    host.pictures().setReadOnly(*record, true);
    path = localPath(*record);
    host.pictures().markTransferStarted(*record);
  }
  failedFile_.clear();
  int ok = 1;
  if (speedSetAtPowerUp()) ok = powerUp();
  if (ok) {
    const int transferred = transferImage(recordNumber);
    powerDown();
    // Only what this transfer left behind: never a picture already there.
    if (!transferred && settings.deleteFailedTransfers && !failedFile_.empty()) {
      platform::deleteFile(failedFile_);
    }
    if (transferred) {
      // The script is a program of this system: it gets the path as the
      // system spells it.
      runScript(settings.scriptAfterTransfer, settings.scriptAfterTransferFg,
                settings.scriptAfterTransferName, "%s", platform::hostPath(path).value_or(path));
    }
  }
  if (record) host.pictures().setReadOnly(*record, false);
}

void Camera::deleteRequest(std::uint32_t recordNumber) {
  if (refusingPictureRequests() || !powerUp()) return;
  std::string path;
  // Taken before the delete destroys the record.
  if (const auto record = findRecord(recordNumber)) path = localPath(*record);
  if (deleteImage(recordNumber)) {
    host.updateSelectedCount();
    runScript(settings.scriptAfterDelete, settings.scriptAfterDeleteFg,
              settings.scriptAfterDeleteName, "%s", platform::hostPath(path).value_or(path));
    if (host.pictures().empty()) {
      host.setCountText("");
      runScript(settings.scriptNoMoreImages, settings.scriptNoMoreImagesFg,
                settings.scriptNoMoreImagesName);
    }
    log("");
  } else {
    log("Unable to delete file.");
    // A delete that leaves the list in doubt says so last.
    refusingPictureRequests();
  }
  powerDown();
}

void Camera::queueBatch(int id) {
  pauseBetweenCommands();
  for (const auto& record : host.pictures().records()) {
    queueRequest(id, static_cast<std::uint32_t>(record->recordNumber));
  }
}

void Camera::connectRequest() {
  incompleteListText.clear();
  int ok = openConnection(9600);
  if (ok) {
    if (speedSetAtPowerUp()) {
      ok = powerUp();
    } else if (portRate != static_cast<std::uint32_t>(settings.baudRate)) {
      ok = setSpeed(static_cast<std::uint32_t>(settings.baudRate));
    }
  }
  if (ok) {
    platform::BitRates rates;
    if (port.getBitRates(rates) != 0) rates.current = portRate;
    host.setSpeedText(std::to_string(rates.current));
  }
  if (ok) {
    ok = openCard();
    if (ok) ok = getCameraInfo();
    if (ok) ok = getImageList();
    if (ok) ok = powerDown();
  }

  if (!ok) {
    if (cardOpenFlag) closeCard();
    if (speedSetAtPowerUp()) {
      powerDown();
    } else if (portRate > 9600) {
      setSpeed(9600);
    }
    closeConnection();
    host.setSpeedText("");
    log("Could not establish connection.");
  } else {
    const std::size_t count = host.pictures().count();
    log("Connection established.  " + std::to_string(count) + " image" + (count == 1 ? "" : "s") +
        " found.");
    // Last, so that the status field shows it.
    if (!incompleteListText.empty()) log(incompleteListText);
    if (settings.rememberNumbering) {
      // A profile that cannot be written costs the remembered number, not the
      // connection.
      try {
        host.saveNumbering();
      } catch (const platform::Exception& exception) {
        log(std::nullopt,
            "WARNING: \"Numbering Resumes At\" could not be saved: " + exception.text());
      }
    }
    host.updateSelectedCount();
    runScript(settings.scriptAfterConnecting, settings.scriptAfterConnectingFg,
              settings.scriptAfterConnectingName, "%i", std::to_string(count));

    if (settings.autoDownloadThumbnails) {
      if (settings.autoDownload4bitThumbnails && model.can.greyThumbnails) {
        queueBatch(requestGrayscaleThumbnail);
      }
      if (settings.autoDownload24bitThumbnails && model.can.colourThumbnails) {
        queueBatch(requestColourThumbnail);
      }
    }
    if (settings.autoTransferImages) queueBatch(requestTransfer);
    powerDown();
  }
  host.updateMenuState();
}

void Camera::disconnectRequest() {
  powerUp();
  if (cardOpenFlag) closeCard();
  if (speedSetAtPowerUp()) {
    powerDown();
  } else if (portRate > 9600) {
    setSpeed(9600);
  }
  signOff();
  closeConnection();
  log("");
  host.setCountText("");
  host.setSpeedText("");
  host.updateMenuState();
  runScript(settings.scriptDisconnect, settings.scriptDisconnectFg, settings.scriptDisconnectName);
}
