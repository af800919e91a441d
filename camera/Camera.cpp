/*
 * Opens and sets up a camera's serial port, moves bytes over it within time limits, and puts
 * received pictures into files. openConnection configures the port and sets the speed; after that
 * the single-byte helpers and purgeInput work through writePort and readPort, and closeConnection
 * empties the picture list. The rate that setSpeed stores also decides how long readPort waits.
 * Status results are 1 for success and 0 for failure, the reverse of the port's own codes, where 0
 * is success. The settings are a snapshot taken at construction and may differ from the host's
 * later ones.
 */
#include "camera/Camera.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "camera/LogText.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"

namespace {

void sleepMilliseconds(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool isSupportedRate(std::uint32_t rate) {
  constexpr std::array<std::uint32_t, 6> rates{9600, 19200, 38400, 57600, 115200, 230400};
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

}  // namespace

namespace {

// An unknown type gets the default model. The fallback is dereferenced without a test, so
// defaultCameraType must have an entry in the model table.
const CameraModel& modelOf(std::uint16_t cameraType) {
  const CameraModel* model = cameraModel(cameraType);
  return model ? *model : *cameraModel(defaultCameraType);
}

}  // namespace

// settings must be declared ahead of model and cameraType, which are initialised from it. For an
// unknown type cameraType keeps the configured number although model is the default one, and the
// log line shows an empty name.
Camera::Camera(CameraHost& host)
    : host(host),
      settings(host.settingsSnapshot()),
      model(modelOf(settings.cameraType)),
      cameraType(settings.cameraType) {
  const std::string name(cameraModel(cameraType) ? model.name : "");
  host.log(std::nullopt, "-> starting Camera::Camera with \"" + name + "\"");
}

Camera::~Camera() {
  host.log(std::nullopt, "=> destructing camera connection object window");
  // Requests that were still waiting are gone with this object; the pending
  // count must not keep them.
  if (const int left = unserved_.exchange(0); left > 0) host.changePendingCount(-left);
}

// Nothing is sent to the camera: openCard, closeCard, powerUp and powerDown here just keep their
// flags and report success.
int Camera::openCard() {
  cardOpenFlag = 1;
  return 1;
}

int Camera::closeCard() {
  cardOpenFlag = 0;
  return 1;
}

int Camera::signOff() { return 1; }

int Camera::powerUp() {
  poweredUpFlag = 1;
  return 1;
}

int Camera::powerDown() {
  poweredUpFlag = 0;
  return 1;
}

int Camera::speedSetAtPowerUp() { return 0; }

// Status text goes to the host whether or not the debug window is open; detail alone is dropped
// while it is closed. The caller has built its string by then, which is why the busy paths in
// readPort and writePort test the window first.
void Camera::log(std::optional<std::string_view> statusText,
                 std::optional<std::string_view> detailText) {
  if (statusText) {
    host.log(statusText, detailText);
  } else if (detailText && host.isDebugWindowOpen()) {
    host.log(std::nullopt, detailText);
  }
}

// Returns null when the number is not listed, so callers must test the result. The shared pointer
// keeps a found record alive even if closeConnection clears the list meanwhile.
std::shared_ptr<ImageRecord> Camera::findRecord(std::uint32_t recordNumber) {
  const auto number = static_cast<std::int32_t>(recordNumber);
  logDetail([&] { return "...looking for object number " + std::to_string(number); });
  const ImageStore& store = host.pictures();
  auto record = store.find(number);
  if (record) {
    logDetail([&] {
      return "...found object number " + std::to_string(record->recordNumber) +
             " (using camera number " +
             std::to_string(static_cast<std::int32_t>(store.cameraNumber(*record))) + ")";
    });
  } else {
    logDetail([&] { return "WARNING: could not find object number " + std::to_string(number); });
  }
  return record;
}

// Reverses the byte order: 0x12345678 becomes 0x78563412.
std::uint32_t Camera::swapLong(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

// The shift is done in int and can set bits above the sixteenth, which the cast removes: 0x1234
// becomes 0x3412.
std::uint16_t Camera::swapShort(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

// Dating is best effort: a path that cannot be queried is skipped, the result of setting the times
// is not used, and the return value is 1 either way.
int Camera::setFileDate(const std::string& path, const ImageRecord& record) {
  if (platform::queryPathInfo(path) != platform::noError) return 1;
  // FAT layout; each value is cut to the width of its field.
  const auto field = [](std::int32_t value, unsigned bits) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & ((1u << bits) - 1));
  };
  // 17 May 2001 gives 17 | 5 << 5 | 21 << 9, which is 10929 or 0x2AB1.
  const auto date = static_cast<std::uint16_t>(field(record.day, 5) | field(record.month, 4) << 5 |
                                               field(record.year - 1980, 7) << 9);
  // Seconds are stored in steps of two, so an odd second is rounded down: 14:30:45 gives 22 | 30
  // << 5 | 14 << 11, which is 0x73D6 and reads back as 14:30:44.
  const auto time = static_cast<std::uint16_t>(
      field(record.second / 2, 5) | field(record.minute, 6) << 5 | field(record.hour, 5) << 11);
  platform::setFileTimes(path, date, time);
  return 1;
}

// A file that already exists has its own result, apart from other failures, so that the caller can
// treat a duplicate differently; existsText is the status shown in that case alone.
Camera::PictureFile Camera::createPictureFile(platform::StagedFile& file, const std::string& path,
                                              std::string_view existsText) {
  const auto existing = settings.overwriteDuplicates ? platform::StagedFile::Existing::replace
                                                     : platform::StagedFile::Existing::keep;
  const int rc = file.create(path, existing);
  if (rc == platform::noError) return PictureFile::created;
  if (rc == EEXIST) {
    log(existsText, "...ERROR: DosOpen() returned rc==" + std::to_string(rc));
    return PictureFile::exists;
  }
  if (rc == platform::notRegularFile) {
    log("Unable to create the file.",
        "...ERROR: \"" + path + "\" is not a plain file; it is left as it is");
  } else {
    log("Unable to create the file.", "...ERROR: DosOpen() returned rc==" + std::to_string(rc) +
                                          " (" + platform::errorText(rc) + ")");
  }
  return PictureFile::failed;
}

// Takes the staged file to its final name in a fixed order: check the size, set the date, commit.
// A failure at either check returns 0 with a message already logged.
int Camera::finishPictureFile(platform::StagedFile& file, const std::string& path,
                              std::uint32_t size, const ImageRecord& record) {
  // A file that is too long is refused just like one that is too short. It is kept through
  // keepFailed and not committed under the picture's name.
  if (file.size() != size) {
    log("Unable to save the file.", "...ERROR: wrote " + std::to_string(file.size()) + " of " +
                                        std::to_string(size) + " bytes");
    keepFailed(file);
    return 0;
  }
  // Dated before it is synced, so that the date is on the disk with it.
  setFileDate(file.stagedPath(), record);
  if (const int rc = file.commit(); rc != platform::noError) {
    log("Unable to save the file.", "...ERROR: putting \"" + path + "\" in place returned rc==" +
                                        std::to_string(rc) + " (" + platform::errorText(rc) + ")");
    return 0;
  }
  return 1;
}

// One result is remembered at a time: the next failure overwrites it.
void Camera::keepFailed(platform::StagedFile& file) { failedFile_ = file.keep(); }

void Camera::showProgress(std::uint64_t current, std::uint64_t total) {
  // Scales both values down until they fit 32 signed bits. Totals below 2147483647 give a scale of
  // 1 and pass unchanged; 3,000,000,000 gives 2 and is shown as 1,500,000,000. Adding 1 also keeps
  // the divisor from being zero.
  const std::uint64_t scale = total / std::numeric_limits<std::int32_t>::max() + 1;
  host.setProgress(static_cast<std::int32_t>(std::min(current, total) / scale),
                   static_cast<std::int32_t>(total / scale));
}

void Camera::logControlBlock(const platform::DeviceControlBlock& dcb) {
  log(std::nullopt, "...-> fbCtlHndShake == 0b" + logText::binary(dcb.ctlHndShake));
  log(std::nullopt, "...-> fbFlowReplace == 0b" + logText::binary(dcb.flowReplace));
  log(std::nullopt, "...-> fbTimeout == 0b" + logText::binary(dcb.timeout));
}

// opened says whether this attempt opened the port and so has to close it. The result is the
// caller's own failure value, which lets each step return it directly.
int Camera::failOpen(const std::string& name, bool opened, int rc) {
  if (opened) port.close();
  log("Error setting up the serial port " + name + ".", "...ERROR: rc==" + std::to_string(rc));
  return 0;
}

int Camera::openConnection(std::uint32_t speed) {
  const std::string name = settings.advancedCOMPort ? settings.advancedCOMPortName
                                                    : "COM" + std::to_string(settings.comPort);
  log("Opening communication port \"" + name + "\".");
  // A second open is refused with opened false, so that the port of the running connection is not
  // closed.
  if (connectedFlag) {
    log(std::nullopt, "...ERROR: already connected!");
    return failOpen(name, false, 1);
  }
  purgeFlag = false;
  // Until setSpeed succeeds the rate counts as unknown, and readPort reckons with 9600.
  portRate = 0;
  log(std::nullopt, std::string("...camera connection object type: ") + cameraTypeName());

  if (const int rc = port.open(name); rc != 0) return failOpen(name, false, rc);

  platform::DeviceControlBlock dcb;
  log(std::nullopt, "...getting DCBINFO...");
  port.getDeviceControlBlock(dcb);
  logControlBlock(dcb);

  std::uint8_t handshake = 0;
  // The DTR mode fills the low two bits and the switches below add single bits above it: mode 1
  // with enableCTS gives 0x09. A mode outside 0 to 2 is logged and replaced by 1.
  switch (settings.controlModeDTR) {
    case 0:
    case 1:
    case 2:
      handshake = static_cast<std::uint8_t>(settings.controlModeDTR);
      break;
    default:
      log(std::nullopt, "WARNING: illegal value in ConnectionSettings.controlModeDTR");
      handshake = 0x01;
  }
  if (settings.enableCTS) handshake |= 0x08;
  if (settings.enableDSR) handshake |= 0x10;
  if (settings.enableDCD) handshake |= 0x20;
  if (settings.inputDSR) handshake |= 0x40;
  dcb.ctlHndShake = handshake;

  std::uint8_t flow = 0x20;  // full-duplex receive flow control, always
  if (settings.transmitFlowControl) flow |= 0x01;
  if (settings.receiveFlowControl) flow |= 0x02;
  // The RTS mode goes into the top two bits, so more than 3 would not fit; such a value is treated
  // as mode 1. Mode 2 with both flow controls gives 0x20 | 0x01 | 0x02 | 0x80, or 0xA3.
  if (settings.controlModeRTS <= 3) {
    flow |= static_cast<std::uint8_t>(settings.controlModeRTS << 6);
  } else {
    log(std::nullopt, "WARNING: illegal value in ConnectionSettings.controlModeRTS");
    flow |= 0x40;
  }
  dcb.flowReplace = flow;

  // Detection needs the flags as the port reported them, so it has to come before dcb.timeout is
  // overwritten below.
  const bool detected = (dcb.timeout & 0x18) != 0;
  log(std::nullopt,
      detected ? "...extended buffering detected..." : "...no extended buffering detected...");
  // Stays false for the forced-off setting and for an illegal one.
  bool extended = false;
  switch (settings.extendedBuffer) {
    case 0:
      log(std::nullopt, "...extended buffering is on auto-detect...");
      extended = detected;
      break;
    case 1:
      log(std::nullopt, "...extended buffering is forced enabled...");
      extended = true;
      break;
    case 2:
      log(std::nullopt, "...extended buffering is forced disabled...");
      break;
    default:
      log(std::nullopt, "WARNING: illegal value specified for extended buffering");
  }
  log(std::nullopt,
      extended ? "...enabling extended buffering..." : "...disabling extended buffering...");
  dcb.timeout = extended ? 0xD2 : 0x02;

  log(std::nullopt,
      "...enable read/write timeout at " + std::to_string(settings.timeout) + " seconds...");
  // Zero is only warned about; the connection is still opened with it.
  if (settings.timeout == 0) {
    log(std::nullopt,
        "WARNING: a \"Timeout\" of 0 seconds waits for nothing: a reply that is not there "
        "already fails; 3 seconds suit most cameras");
  }
  // The fields hold hundredths of a second in 16 bits: longer time-outs are
  // held at the longest the field can say rather than wrapped round.
  const auto hundredths =
      static_cast<std::uint16_t>(std::min<std::uint32_t>(settings.timeout * 100u, 0xFFFF));
  // A time-out of 3 seconds is stored as 300, while 656 seconds would be 65600 and is held at
  // 65535. The deadline in readPort uses the setting in seconds, without this cap.
  dcb.writeTimeout = hundredths;
  dcb.readTimeout = hundredths;

  log(std::nullopt, "...setting new DCBINFO values...");
  logControlBlock(dcb);
  // The port is open by now, so each failure from here on passes true and closes it again.
  if (const int rc = port.setDeviceControlBlock(dcb); rc != 0) return failOpen(name, true, rc);

  log(std::nullopt, "...getting DCBINFO (again) for verification...");
  // The values read back are logged but not compared with those requested; only a failed read
  // stops the opening.
  if (const int rc = port.getDeviceControlBlock(dcb); rc != 0) return failOpen(name, true, rc);
  logControlBlock(dcb);

  log(std::nullopt, "...setting serial line control to 8/none/1...");
  if (const int rc = port.setLineControl({8, 0, 0}); rc != 0) return failOpen(name, true, rc);
  // The qualified name runs this class's version even where a driver overrides setSpeed, so that
  // just the port's rate changes here.
  if (!Camera::setSpeed(speed)) return failOpen(name, true, 1);

  log(std::nullopt,
      "...time between commands is " + std::to_string(settings.pauseBetweenCommands) + " msecs");
  log(std::nullopt, "...directory used to save images is \"" + settings.directory + "\"");
  log(std::nullopt, std::string("...partial transfer retries: ") +
                        (settings.retryPartialTransfers ? "enabled" : "disabled"));
  log(std::nullopt, "...getting port information:");
  platform::BitRates rates;
  if (const int rc = port.getBitRates(rates); rc != 0) return failOpen(name, true, rc);
  log(std::nullopt,
      "...current rate setting for this COM port == " + std::to_string(rates.current));
  log(std::nullopt,
      "...maximum rate supported by this COM port == " + std::to_string(rates.maximum));
  log(std::nullopt, "serial port opened for connection");
  poweredUpFlag = 0;
  // Set only after every step has succeeded. A failed attempt leaves the flag false, and the next
  // one is not refused as already connected.
  connectedFlag = true;
  return 1;
}

// An unsupported rate is replaced by 9600 and can still return 1, so success does not prove that
// the requested rate is in use; portRate holds the one that is. If the port refuses the change,
// portRate keeps its earlier value.
int Camera::setSpeed(std::uint32_t rate) {
  if (!isSupportedRate(rate)) {
    log(std::nullopt, "...ignoring invalid baud rate of " + std::to_string(rate) + "; using 9600");
    rate = 9600;
  }
  log(std::nullopt, "...setting serial port speed to " + std::to_string(rate));
  if (const int rc = port.setBitRate(rate); rc != 0) {
    log(std::nullopt,
        "...ERROR: DosDevIOCtl(ASYNC_EXTSETBAUDRATE) returned rc==" + std::to_string(rc));
    return 0;
  }
  portRate = rate;
  const std::uint32_t pause = settings.pauseAfterBaudChange;
  if (host.isDebugWindowOpen()) {
    log(std::nullopt, "...port baud rate has been set");
    log(std::nullopt, "...pausing for " + std::to_string(pause) + " msecs");
  }
  // The pause blocks the calling thread, and the caller can send nothing at the new rate until it
  // is over.
  sleepMilliseconds(pause);
  return 1;
}

// Blocks for twice the given time, first with the signal on and then with the line quiet: 250
// means half a second in all. When BREAK is disabled in the settings it reports success, so
// callers carry on as if it had been sent.
int Camera::sendBreak(std::uint32_t milliseconds) {
  if (settings.ignoreBREAK) {
    log(std::nullopt, "-- ignoring request to send BREAK signal --");
    return 1;
  }
  const std::string ms = std::to_string(milliseconds);
  log(std::nullopt, "<< sending BREAK for " + ms + " ms...");
  port.setBreak(true);
  log(std::nullopt, "(pause for " + ms + ")");
  sleepMilliseconds(milliseconds);
  port.setBreak(false);
  log(std::nullopt, "(pause again for " + ms + ")");
  sleepMilliseconds(milliseconds);
  return 1;
}

int Camera::writePort(const void* buffer, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (host.isDebugWindowOpen()) {
    log(std::nullopt, "...writing " + std::to_string(length) + " bytes");
    log(std::nullopt, logText::trace("<<", bytes, length));
  }
  std::size_t written = 0;
  // The code is only logged; success depends on the byte count alone. A short write is not
  // continued here, it fails.
  if (const int rc = port.write(bytes, length, written); rc != 0) {
    log(std::nullopt, "...WARNING: DosWrite() returned rc==" + std::to_string(rc));
  }
  if (written == length) {
    port.flush();
    return 1;
  }
  log(std::nullopt, "...ERROR: only " + std::to_string(written) + " bytes of a " +
                        std::to_string(length) + "-byte packet were written");
  return 0;
}

int Camera::readPort(void* buffer, std::size_t length) {
  // However the camera trickles its bytes in: the reply's time at the line's
  // rate (11 bits a byte, parity included), and the time-out on top; a read
  // that retries may also wait out one silence of the time-out within the
  // reply.
  const std::uint32_t rate = portRate ? portRate : 9600;
  const int silences = settings.retryPartialTransfers != 0 ? 2 : 1;
  // For 2048 bytes at 115200 baud with a time-out of 3 seconds and retries on, the deadline is 6
  // seconds plus about 196 ms from now.
  return readPort(buffer, length,
                  std::chrono::steady_clock::now() +
                      std::chrono::seconds(settings.timeout) * silences +
                      std::chrono::microseconds(std::uint64_t{length} * 11'000'000 / rate));
}

// Collects up to length bytes, each piece directly behind the last. On failure the buffer still
// holds what did arrive, but the count goes only to the log.
int Camera::readPort(void* buffer, std::size_t length,
                     std::chrono::steady_clock::time_point deadline) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  if (host.isDebugWindowOpen()) {
    log(std::nullopt, "...reading " + std::to_string(length) + " bytes");
  }
  const bool retry = settings.retryPartialTransfers != 0;
  std::size_t total = 0;
  for (;;) {
    std::size_t got = 0;
    const int rc = port.read(bytes + total, length - total, got, deadline);
    if (rc != 0) log(std::nullopt, "...WARNING: DosRead() returned rc==" + std::to_string(rc));
    if (host.isDebugWindowOpen()) log(std::nullopt, logText::trace(">>", bytes + total, got));
    total += got;
    // A short piece leads to another read only if retries are on, it brought at least one byte
    // without an error, and time is left. The deadline stops a camera that sends single bytes from
    // prolonging the read without end.
    if (total >= length || got == 0 || rc != 0 || !retry ||
        std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
  if (total == length) return 1;
  log(std::nullopt, "...WARNING: only " + std::to_string(total) + " bytes of a " +
                        std::to_string(length) + "-byte packet were read");
  return 0;
}

// received gets the byte that came even when it is the wrong one, so the caller can act on a
// different reply. It is 0 when nothing came, which looks the same as a received zero byte.
int Camera::waitForByte(std::uint8_t expected, std::uint8_t* received) {
  if (received) *received = 0;
  logDetail(
      [&] { return "wait for a 0x" + logText::hex(expected) + " response from the camera..."; });
  std::uint8_t byte = 0;
  if (!readPort(&byte, 1)) return 0;
  if (received) *received = byte;
  if (byte == expected) return 1;
  log(std::nullopt, "...ERROR: camera replied with 0x" + logText::hex(byte));
  return 0;
}

// Differs from sendCommandByte only in the logged text; the bytes on the line are the same.
int Camera::sendResponseByte(std::uint8_t byte) {
  logDetail([&] { return "send a 0x" + logText::hex(byte) + " response to the camera..."; });
  return writePort(&byte, 1);
}

int Camera::sendCommandByte(std::uint8_t byte) {
  logDetail(
      [&] { return "send a 1-byte command (0x" + logText::hex(byte) + ") to the camera..."; });
  return writePort(&byte, 1);
}

// Purging is best effort and returns 1 even if the count or a read fails. The count is taken once,
// so bytes that arrive later may stay in the queue.
int Camera::purgeInput() {
  std::uint16_t waiting = 0;
  if (port.inputQueueCount(waiting) != 0) {
    log(std::nullopt, "...ERROR: could not get the number of characters in the input queue");
    return 1;
  }
  if (waiting == 0) {
    log(std::nullopt, "no characters to purge from the input queue");
    return 1;
  }
  log(std::nullopt, "purging " + std::to_string(waiting) + " characters in the input queue:");
  std::array<std::uint8_t, 16> scratch{};
  // Asks for no more than was counted, since a longer read would wait out the time-out. With 40
  // bytes waiting the reads are 16, 16 and 8.
  for (std::size_t done = 0; done < waiting; done += scratch.size()) {
    if (!readPort(scratch.data(), std::min(scratch.size(), waiting - done))) break;
  }
  return 1;
}

int Camera::closeConnection() {
  log("Closing communication port.");
  host.setContainerEnabled(false);
  // Has to come before the port is closed, as it reads from it.
  purgeInput();
  // Starts as an error, so that closing without a connection takes the failure path and returns 0.
  int rc = 1;
  if (connectedFlag) {
    rc = port.close();
  } else {
    log(std::nullopt, "...ERROR: not connected!");
  }
  int result = 1;
  if (rc != 0) {
    log("Error closing serial port", "...ERROR: rc==" + std::to_string(rc));
    result = 0;
  }
  // The flags are reset even if the close failed, so that a later openConnection is not turned
  // away.
  purgeFlag = false;
  connectedFlag = false;

  // The list goes, and with it what was in doubt about it.
  pictureRequestRefusal_.clear();
  // Reached whatever the close returned: the list is emptied after a failure too. The container,
  // disabled at the start, is enabled again once that is done.
  ImageStore& store = host.pictures();
  store.setUpdating(false);
  store.clear();
  store.setUpdating(true);
  store.refresh();
  host.setContainerEnabled(true);
  return result;
}
