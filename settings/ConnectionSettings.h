#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Profile.h"

// Every user setting of the program, loaded once from the profile application
// "Connection Settings" and written back only by Save options. Fields are
// plain data, read in place by the window and the camera connection thread.
class ConnectionSettings {
 public:
  static constexpr const char* application = "Connection Settings";

  // Starts from the defaults, opens its own handle on the same profile file
  // and loads the read groups whose gate keys exist. A key missing inside a
  // gated group, or not an integer, throws platform::Exception naming it.
  explicit ConnectionSettings(const platform::Profile& from);

  // Writes all 52 keys, in the fixed order, through the record's own handle.
  void save();

  std::uint16_t cameraType = 6;
  int advancedCOMPort = 0;
  std::uint16_t comPort = 1;
  std::string advancedCOMPortName = "\\dev\\com1";
  std::int32_t baudRate = 9600;
  std::uint16_t extendedBuffer = 0;
  std::uint16_t timeout = 3;
  std::uint16_t pauseBetweenCommands = 0;
  std::uint16_t pauseAfterBaudChange = 200;
  std::int16_t queueSizeIncrease = 100;
  int retryPartialTransfers = 1;
  int ignoreMemoryCard = 0;
  int convertKDGtoJPG = 1;
  int useRawPath = 0;
  int rememberNumbering = 1;
  std::int32_t numberingResumesAt = 0;
  int alternateStartup = 0;
  int keepThumbnails = 1;
  std::string directory = ".\\";
  int deleteFailedTransfers = 1;
  int useHighestPriority = 0;
  int automaticallyConnect = 0;
  int autoDownloadThumbnails = 1;
  int autoDownload4bitThumbnails = 1;
  int autoDownload24bitThumbnails = 1;
  int autoTransferImages = 0;
  int overwriteDuplicates = 1;
  int deleteAfterTransfer = 1;
  // COM1 to COM9; set by the start-up port finder, never saved.
  std::array<int, 9> comPortAvailable{};
  int ignoreBREAK = 0;
  int scriptAfterConnecting = 0;
  int scriptAfterConnectingFg = 0;
  std::string scriptAfterConnectingName;
  int scriptAfterTransfer = 0;
  int scriptAfterTransferFg = 0;
  std::string scriptAfterTransferName;
  int scriptAfterDelete = 0;
  int scriptAfterDeleteFg = 0;
  std::string scriptAfterDeleteName;
  int scriptNoMoreImages = 0;
  int scriptNoMoreImagesFg = 0;
  std::string scriptNoMoreImagesName;
  int scriptDisconnect = 0;
  int scriptDisconnectFg = 0;
  std::string scriptDisconnectName;
  std::uint16_t controlModeDTR = 1;
  std::uint16_t controlModeRTS = 1;
  int enableCTS = 0;
  int enableDSR = 0;
  int enableDCD = 0;
  int inputDSR = 0;
  int transmitFlowControl = 0;
  int receiveFlowControl = 0;

  platform::Profile profile;
};
