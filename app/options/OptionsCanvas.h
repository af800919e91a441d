#pragma once

// The ids of the options window, its pages, their controls and the help
// panels. A control's fly-over text and help panel are looked up by its id.
namespace optionsCanvas {

enum Window : int {
  frame = 1200,  // also the extended help panel
  clientCanvas = 1201,
  buttonCanvas = 1260,
};

enum Page : int {
  connectionPage = 1210,
  cameraPage = 1220,
  preferencesPage = 1230,
  transferPage = 1240,
  scriptsPage = 1270,
  serialLinePage = 1290,
};

enum Control : int {
  // "Connection"
  pauseAfterBaudChange = 1209,
  cameraType = 1211,
  advancedCOMPort = 1212,
  comPort = 1213,
  advancedCOMPortName = 1214,
  baudRate = 1215,
  pauseBetweenCommands = 1216,
  timeout = 1217,
  extendedBuffer = 1218,
  retryPartialTransfers = 1219,
  // "Camera"
  ignoreMemoryCard = 1221,
  convertKDGtoJPG = 1222,
  useRawPath = 1223,
  keepThumbnails = 1224,
  alternateStartup = 1225,
  ignoreBREAK = 1226,
  rememberNumbering = 1227,
  nextNumberLabel = 1228,
  numberingResumesAt = 1229,
  // "Preferences"
  useHighestPriority = 1231,
  automaticallyConnect = 1232,
  autoDownloadThumbnails = 1233,
  autoDownload4bitThumbnails = 1234,
  autoDownload24bitThumbnails = 1235,
  autoTransferImages = 1236,
  overwriteDuplicates = 1237,
  deleteAfterTransfer = 1238,
  // "Transfer"
  directory = 1241,
  deleteFailedTransfers = 1242,
  pathMissingWarning = 1243,
  relativePathHint = 1244,
  // "Scripts": enable box, foreground box, command field per event
  scriptAfterConnecting = 1271,
  scriptAfterConnectingFg = 1272,
  scriptAfterConnectingName = 1273,
  scriptAfterTransfer = 1274,
  scriptAfterTransferFg = 1275,
  scriptAfterTransferName = 1276,
  scriptAfterDelete = 1277,
  scriptAfterDeleteFg = 1278,
  scriptAfterDeleteName = 1279,
  scriptNoMoreImages = 1280,
  scriptNoMoreImagesFg = 1281,
  scriptNoMoreImagesName = 1282,
  scriptDisconnect = 1283,
  scriptDisconnectFg = 1284,
  scriptDisconnectName = 1285,
  // "Serial Line"
  controlModeDTR = 1291,
  enableCTS = 1292,
  enableDSR = 1293,
  enableDCD = 1294,
  inputDSR = 1295,
  transmitFlowControl = 1296,
  receiveFlowControl = 1297,
  controlModeRTS = 1298,
  resetSerialLine = 1299,
};

enum Button : int {
  helpButton = 1261,
  okButton = 1262,
  cancelButton = 1263,
};

// Help panels that are not a control's own id.
enum Panel : int {
  extendedPanel = 1200,
  foregroundPanel = 1287,
  serialLinePanel = 1300,
};

}  // namespace optionsCanvas
