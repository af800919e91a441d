/*
 * Holds the options notebook as constant tables and answers lookups in them. Each page has an
 * array of group boxes and an array of controls, which pageTable joins with the tab text, dialog
 * id and page size. Two more tables, keyed by control id, give the fly-over text and the help
 * panel. The ids are the link to the rest of the options: OptionsWindow finds a control by its id
 * to apply the rules. All of it is constexpr data with static storage, so spans and text pointers
 * handed out stay valid for the whole run and nothing has to be set up first.
 */
#include "app/options/OptionsPages.h"

#include "app/options/OptionsCanvas.h"

namespace optionsPages {

namespace {

namespace c = optionsCanvas;

using K = Kind;

// The upper box covers y 78 to 134, the lower one 3 to 75, which leaves a gap of 3 units. Since y
// grows upwards, the first box is the one at the top of the page.
constexpr Box connectionBoxes[] = {
    {"Camera Connection", {4, 78, 166, 56}},
    {"Connection Settings", {4, 3, 198, 72}},
};

// Each label stands directly before the control it names. A combo box is placed by the bottom of
// its list: cameraType starts at y 27 and is 96 high, so its top is 123 and its 12-unit field
// begins at 111, level with its label. The advancedCOMPortName field lies within the place of
// comPort and starts hidden, because only one of the two shows at a time. The "*" box that swaps
// them is a plain check box, as OptionsWindow::selected sets its mark itself.
constexpr Control connectionControls[] = {
    {0, K::label, "camera ~type", {8, 111, 58, 12}, alignRight},
    {c::cameraType, K::comboBox, nullptr, {69, 27, 96, 96}, plain},
    {c::advancedCOMPort, K::plainCheckBox, "*", {8, 96, 17, 12}, smallFont | redText},
    {0, K::label, "~COM port", {24, 96, 42, 12}, alignRight},
    {c::comPort, K::textSpinButton, nullptr, {69, 96, 96, 12}, centred},
    {c::advancedCOMPortName, K::entryField, nullptr, {71, 97, 92, 8}, hiddenAtFirst | whiteField},
    {0, K::label, "transfer ~speed", {8, 82, 58, 12}, alignRight},
    {c::baudRate, K::textSpinButton, nullptr, {69, 82, 96, 12}, centred},
    {0, K::label, "extended ~buffers", {6, 53, 118, 12}, alignRight},
    {c::extendedBuffer, K::comboBox, nullptr, {126, 23, 72, 42}, plain},
    {0, K::label, "timeout ~detection", {6, 42, 118, 12}, alignRight},
    {c::timeout, K::textSpinButton, nullptr, {126, 42, 72, 12}, centred},
    {0, K::label, "~pause between commands", {6, 30, 118, 12}, alignRight},
    {c::pauseBetweenCommands, K::textSpinButton, nullptr, {126, 30, 72, 12}, centred},
    {0, K::label, "pause ~after baud rate change", {6, 18, 118, 12}, alignRight},
    {c::pauseAfterBaudChange, K::textSpinButton, nullptr, {126, 18, 72, 12}, centred},
    {0, K::label, "~retry partial transfers", {6, 6, 118, 12}, alignRight},
    {c::retryPartialTransfers, K::textSpinButton, nullptr, {126, 6, 72, 12}, centred},
};

// Stacked from the top of the page with gaps of 3 units: y 80 to 122, 25 to 77 and 3 to 22. The
// grouping mirrors the rules in OptionsWindow::enter, which enables the controls of the first two
// boxes by camera family and leaves the third alone.
constexpr Box cameraBoxes[] = {
    {"Kodak Cameras", {4, 80, 169, 42}},
    {"\"Project O\" Cameras", {4, 25, 169, 52}},
    {"All Cameras", {4, 3, 169, 19}},
};

// nextNumberLabel is a staticText with an id, not a label, so that the rules can enable and
// disable it together with numberingResumesAt. Both belong to rememberNumbering above them, hence
// the deeper indent of the text, x 19 against 11.
constexpr Control cameraControls[] = {
    {c::ignoreMemoryCard, K::autoCheckBox, "~ignore memory card", {8, 103, 94, 10}, plain},
    {c::convertKDGtoJPG,
     K::autoCheckBox,
     "~convert compressed KDC files to JPG",
     {8, 93, 163, 10},
     plain},
    {c::useRawPath, K::autoCheckBox, "use ~raw directory path", {8, 83, 98, 10}, plain},
    {c::rememberNumbering,
     K::autoCheckBox,
     "~remember last image number",
     {11, 58, 124, 10},
     plain},
    {c::nextNumberLabel, K::staticText, "~next available number", {19, 48, 84, 10}, plain},
    {c::numberingResumesAt, K::numericSpinButton, nullptr, {105, 48, 59, 12}, centred | whiteField},
    {c::alternateStartup,
     K::autoCheckBox,
     "~use alternate camera startup",
     {9, 38, 127, 10},
     plain},
    {c::keepThumbnails, K::autoCheckBox, "~keep thumbnail files", {9, 28, 93, 10}, plain},
    {c::ignoreBREAK, K::autoCheckBox, "ignore ~BREAK signals", {9, 5, 98, 10}, plain},
};

// The box starts at y 19 to leave room below it for the reset button, which takes y 3 to 17.
constexpr Box serialLineBoxes[] = {
    {"Serial Line Settings", {4, 19, 152, 117}},
};

// The mnemonic letters differ across the page, so some sit inside a word: "c~ontrol" uses o,
// "co~ntrol" n and "r~eset" e. A new control needs a letter that is still free. The six check
// boxes stand 12 units apart, from y 90 down to 30. The notice in red is a label without an id,
// since no rule changes it.
constexpr Control serialLineControls[] = {
    {0, K::label, "DTR c~ontrol mode", {9, 117, 74, 8}, plain},
    {c::controlModeDTR, K::textSpinButton, nullptr, {84, 116, 64, 12}, plain},
    {0, K::label, "RTS co~ntrol mode", {9, 103, 74, 8}, plain},
    {c::controlModeRTS, K::textSpinButton, nullptr, {84, 102, 64, 12}, plain},
    {c::enableCTS, K::autoCheckBox, "output handshacking using CT~S", {9, 90, 139, 10}, plain},
    {c::enableDSR, K::autoCheckBox, "output handshaking using ~DSR", {9, 78, 136, 10}, plain},
    {c::enableDCD, K::autoCheckBox, "output handshaking using D~CD", {9, 66, 136, 10}, plain},
    {c::inputDSR, K::autoCheckBox, "~input sensitivity using DSR", {9, 54, 118, 10}, plain},
    {c::transmitFlowControl,
     K::autoCheckBox,
     "automatic ~transmit flow control",
     {9, 42, 131, 10},
     plain},
    {c::receiveFlowControl,
     K::autoCheckBox,
     "automatic ~receive flow control",
     {9, 30, 131, 10},
     plain},
    {0,
     K::label,
     "Please consult on-line help before changing.",
     {9, 21, 142, 8},
     brightRed | smallFont},
    {c::resetSerialLine,
     K::pushButton,
     "r~eset to default for selected camera",
     {4, 3, 152, 14},
     plain},
};

// The box ends at y 40; the rest of the page, up to 66, belongs to the two notices about the path.
constexpr Box transferBoxes[] = {
    {"Image Transfer Directory", {4, 3, 197, 37}},
};

// Both notices start hidden, and OptionsWindow::checkDirectory shows each on its own condition. A
// relative path to a missing folder brings up both, so each has its own row, y 54 to 66 and 42 to
// 54, and neither covers the other.
constexpr Control transferControls[] = {
    {c::relativePathHint,
     K::staticText,
     "See on-line help for relative or UNC paths!",
     {9, 54, 186, 12},
     centred | warning | hiddenAtFirst},
    {c::pathMissingWarning,
     K::staticText,
     "The path specified does not exist!",
     {9, 42, 186, 12},
     centred | warning | hiddenAtFirst},
    {c::directory, K::entryField, nullptr, {11, 20, 182, 8}, whiteField},
    {c::deleteFailedTransfers,
     K::autoCheckBox,
     "~delete failed image transfers",
     {9, 4, 127, 12},
     plain},
};

// The box reaches the right and top edges of the page: 4 + 181 is the width 185 and 3 + 92 the
// height 95.
constexpr Box preferencesBoxes[] = {
    {"Preferences", {4, 3, 181, 92}},
};

// The 4-bit and 24-bit boxes are indented to x 21 because they depend on autoDownloadThumbnails
// above them: the rules enable them along with it and clear it when no usable kind is left. All
// eight are auto check boxes, so OptionsWindow::selected reads their state after a click and must
// not flip it again.
constexpr Control preferencesControls[] = {
    {c::useHighestPriority,
     K::autoCheckBox,
     "~use highest possible thread priority",
     {9, 76, 146, 10},
     redText},
    {c::automaticallyConnect,
     K::autoCheckBox,
     "~connect to camera on startup",
     {9, 66, 128, 10},
     plain},
    {c::autoDownloadThumbnails,
     K::autoCheckBox,
     "~auto download thumbnails on connect",
     {9, 56, 163, 10},
     plain},
    {c::autoDownload4bitThumbnails,
     K::autoCheckBox,
     "use ~4-bit thumbnails",
     {21, 46, 92, 10},
     plain},
    {c::autoDownload24bitThumbnails,
     K::autoCheckBox,
     "use ~24-bit thumbnails",
     {21, 36, 97, 10},
     plain},
    {c::autoTransferImages,
     K::autoCheckBox,
     "auto ~transfer images on connect",
     {9, 26, 140, 10},
     plain},
    {c::overwriteDuplicates,
     K::autoCheckBox,
     "~overwrite images with identical names",
     {9, 16, 163, 10},
     plain},
    {c::deleteAfterTransfer,
     K::autoCheckBox,
     "~delete images from camera after transfer",
     {9, 6, 174, 10},
     plain},
};

// One untitled box per script event, 33 units apart but 35 high, so neighbours overlap by 2 units:
// the second ends at 102 + 35 = 137, the first begins at 135. The title is null here, so code that
// draws the boxes must test for it.
constexpr Box scriptsBoxes[] = {
    {nullptr, {4, 135, 169, 35}}, {nullptr, {4, 102, 169, 35}}, {nullptr, {4, 69, 169, 35}},
    {nullptr, {4, 36, 169, 35}},  {nullptr, {4, 3, 169, 35}},
};

// The caption of five check boxes on one page. It has no mnemonic, since the same letter would
// then stand for all five.
constexpr const char* foreground = "run script in the foreground";
// Grey is the look of a command field whose script is off; OptionsWindow::enableScriptGroup turns
// the field white when its event is enabled and back to the window colour when it is not.
constexpr unsigned scriptField = smallFont | greyField;

// Three controls per event: enable box, foreground box, command field, each group 33 units below
// the one before (enable boxes at y 156, 123, 90, 57 and 24). The enable box must stay a plain
// check box, because OptionsWindow::selected flips it. As an auto check box it would toggle twice
// per click and end where it began. The foreground box has no such rule and toggles itself.
constexpr Control scriptsControls[] = {
    {c::scriptAfterConnecting,
     K::plainCheckBox,
     "after ~connecting to the camera",
     {9, 156, 160, 8},
     smallFont},
    {c::scriptAfterConnectingFg, K::autoCheckBox, foreground, {9, 148, 160, 8}, smallFont},
    {c::scriptAfterConnectingName, K::entryField, nullptr, {11, 140, 156, 6}, scriptField},
    {c::scriptAfterTransfer,
     K::plainCheckBox,
     "after successful image ~transfer",
     {9, 123, 160, 8},
     smallFont},
    {c::scriptAfterTransferFg, K::autoCheckBox, foreground, {9, 115, 160, 8}, smallFont},
    {c::scriptAfterTransferName, K::entryField, nullptr, {11, 107, 156, 6}, scriptField},
    {c::scriptAfterDelete,
     K::plainCheckBox,
     "after deleting an ~image from the camera",
     {9, 90, 160, 8},
     smallFont},
    {c::scriptAfterDeleteFg, K::autoCheckBox, foreground, {9, 82, 160, 8}, smallFont},
    {c::scriptAfterDeleteName, K::entryField, nullptr, {11, 74, 156, 6}, scriptField},
    {c::scriptNoMoreImages,
     K::plainCheckBox,
     "when ~no more images remain",
     {9, 57, 160, 8},
     smallFont},
    {c::scriptNoMoreImagesFg, K::autoCheckBox, foreground, {9, 49, 160, 8}, smallFont},
    {c::scriptNoMoreImagesName, K::entryField, nullptr, {11, 41, 156, 6}, scriptField},
    {c::scriptDisconnect,
     K::plainCheckBox,
     "after ~disconnecting from the camera",
     {9, 24, 160, 8},
     smallFont},
    {c::scriptDisconnectFg, K::autoCheckBox, foreground, {9, 16, 160, 8}, smallFont},
    {c::scriptDisconnectName, K::entryField, nullptr, {11, 8, 156, 6}, scriptField},
};

// The order of the rows is the order of the tabs and does not follow the ids: serialLinePage,
// 1290, comes third. The size is just large enough for the contents, so a control moved or added
// at the edge may need a larger page. For "Connection" the width is 4 + 198 = 202 and the height
// 78 + 56 = 134. The spans take their length from the arrays, so a new row in an array needs no
// count changed here.
constexpr Page pageTable[] = {
    {"Connection", c::connectionPage, {0, 0, 202, 134}, connectionBoxes, connectionControls},
    {"Camera", c::cameraPage, {0, 0, 173, 122}, cameraBoxes, cameraControls},
    {"Serial Line", c::serialLinePage, {0, 0, 156, 136}, serialLineBoxes, serialLineControls},
    {"Transfer", c::transferPage, {0, 0, 201, 66}, transferBoxes, transferControls},
    {"Preferences", c::preferencesPage, {0, 0, 185, 95}, preferencesBoxes, preferencesControls},
    {"Scripts", c::scriptsPage, {0, 0, 173, 170}, scriptsBoxes, scriptsControls},
};

// One row of the fly-over table. Rows may stand in any order, but an id should occur once, since
// the search stops at its first match.
struct Text {
  int id;
  const char* text;
};

// Shared by all nine controls of the "Serial Line" page that have an id; they share one help panel
// as well.
constexpr const char* serialLine = "see on-line help for important information on serial lines";
// The fly-over text of the five foreground boxes, as opposed to foreground, which is their
// caption.
constexpr const char* runInForeground = "run this script in the foreground";

// The string table.
constexpr Text flyOverTable[] = {
    {c::cameraType, "select the camera type being used"},
    {c::advancedCOMPort, "select this checkbox for advanced COM port selection"},
    {c::comPort, "select the COM port to which your camera is connected"},
    {c::advancedCOMPortName, "device name to use when opening the COM port"},
    {c::baudRate, "select the transfer rate supported by your camera"},
    {c::extendedBuffer, "see on-line help for important information on buffers"},
    {c::timeout, "see on-line help for important information on timeout"},
    {c::pauseBetweenCommands, "see on-line help for important information on pause"},
    {c::pauseAfterBaudChange, "number of milliseconds to pause after changing the baud rate"},
    {c::retryPartialTransfers,
     "try to read the serial port multiple times if incomplete data is received"},
    {c::ignoreMemoryCard, "ignore images on the memory flash card"},
    {c::convertKDGtoJPG, "auto-convert Kodak DC120 .KDC files to .JPG format"},
    {c::useRawPath, "see on-line help for important information on raw paths"},
    {c::rememberNumbering, "always remember the last image sequence number that was used"},
    {c::numberingResumesAt, "the next available image sequence number"},
    {c::alternateStartup, "see on-line help for important information on startup"},
    {c::keepThumbnails, "keep minature thumbnail files of the images"},
    {c::ignoreBREAK, "see on-line help for important information on BREAK"},
    {c::controlModeDTR, serialLine},
    {c::controlModeRTS, serialLine},
    {c::enableCTS, serialLine},
    {c::enableDSR, serialLine},
    {c::enableDCD, serialLine},
    {c::inputDSR, serialLine},
    {c::transmitFlowControl, serialLine},
    {c::receiveFlowControl, serialLine},
    {c::resetSerialLine, serialLine},
    {c::directory, "directory in which images will be saved"},
    {c::deleteFailedTransfers,
     "delete failed or empty image files from the image transfer directory"},
    {c::useHighestPriority, "see on-line help for important information on thread priority"},
    {c::automaticallyConnect, "auto-connect to camera when PHOVA is first started"},
    {c::autoDownloadThumbnails, "auto-download thumbnail images when connected"},
    {c::autoDownload4bitThumbnails, "auto-download 4-bit thumbnail images"},
    {c::autoDownload24bitThumbnails, "auto-download 24-bit thumbnail images"},
    {c::autoTransferImages, "auto-download full images when connected"},
    {c::overwriteDuplicates, "overwrite an image if the file already exists"},
    {c::deleteAfterTransfer, "delete an image from the camera after a successful transfer"},
    {c::scriptAfterConnecting, "select to run the script after a connection is established"},
    {c::scriptAfterConnectingFg, runInForeground},
    {c::scriptAfterConnectingName, "insert %i to indicate the number of images in the camera"},
    {c::scriptAfterTransfer, "select to run the script after an image is transfered"},
    {c::scriptAfterTransferFg, runInForeground},
    {c::scriptAfterTransferName, "insert %s to indicate the name of the image that was transfered"},
    {c::scriptAfterDelete, "select to run the script after an image has been deleted"},
    {c::scriptAfterDeleteFg, runInForeground},
    {c::scriptAfterDeleteName, "insert %s to indicate the name of the image that was deleted"},
    {c::scriptNoMoreImages,
     "select to run the script after the last image is deleted from the camera"},
    {c::scriptNoMoreImagesFg, runInForeground},
    {c::scriptDisconnect, "select to run the script after disconnecting from the camera"},
    {c::scriptDisconnectFg, runInForeground},
    {c::helpButton, "click to obtain additional help on the currently selected item"},
    {c::okButton, "click to accept current settings"},
    {c::cancelButton, "click to cancel changes"},
};

// One row of the help table. Most controls have a panel numbered like themselves, yet the row is
// needed even then, because helpPanel treats an id without a row as having no panel. The
// exceptions are the serial line controls, which share serialLinePanel, and the foreground boxes,
// which share foregroundPanel.
struct PanelOf {
  int id;
  int panel;
};

// The help subtable: every control with a panel, and the buttons.
constexpr PanelOf panelTable[] = {
    {c::cameraType, c::cameraType},
    {c::advancedCOMPort, c::advancedCOMPort},
    {c::comPort, c::comPort},
    {c::advancedCOMPortName, c::advancedCOMPortName},
    {c::baudRate, c::baudRate},
    {c::extendedBuffer, c::extendedBuffer},
    {c::timeout, c::timeout},
    {c::pauseBetweenCommands, c::pauseBetweenCommands},
    {c::pauseAfterBaudChange, c::pauseAfterBaudChange},
    {c::retryPartialTransfers, c::retryPartialTransfers},
    {c::ignoreMemoryCard, c::ignoreMemoryCard},
    {c::convertKDGtoJPG, c::convertKDGtoJPG},
    {c::useRawPath, c::useRawPath},
    {c::rememberNumbering, c::rememberNumbering},
    {c::numberingResumesAt, c::numberingResumesAt},
    {c::alternateStartup, c::alternateStartup},
    {c::keepThumbnails, c::keepThumbnails},
    {c::ignoreBREAK, c::ignoreBREAK},
    {c::controlModeDTR, c::serialLinePanel},
    {c::controlModeRTS, c::serialLinePanel},
    {c::enableCTS, c::serialLinePanel},
    {c::enableDSR, c::serialLinePanel},
    {c::enableDCD, c::serialLinePanel},
    {c::inputDSR, c::serialLinePanel},
    {c::transmitFlowControl, c::serialLinePanel},
    {c::receiveFlowControl, c::serialLinePanel},
    {c::resetSerialLine, c::serialLinePanel},
    {c::directory, c::directory},
    {c::deleteFailedTransfers, c::deleteFailedTransfers},
    {c::useHighestPriority, c::useHighestPriority},
    {c::automaticallyConnect, c::automaticallyConnect},
    {c::autoDownloadThumbnails, c::autoDownloadThumbnails},
    {c::autoDownload4bitThumbnails, c::autoDownload4bitThumbnails},
    {c::autoDownload24bitThumbnails, c::autoDownload24bitThumbnails},
    {c::autoTransferImages, c::autoTransferImages},
    {c::overwriteDuplicates, c::overwriteDuplicates},
    {c::deleteAfterTransfer, c::deleteAfterTransfer},
    {c::scriptAfterConnecting, c::scriptAfterConnecting},
    {c::scriptAfterConnectingFg, c::foregroundPanel},
    {c::scriptAfterConnectingName, c::scriptAfterConnectingName},
    {c::scriptAfterTransfer, c::scriptAfterTransfer},
    {c::scriptAfterTransferFg, c::foregroundPanel},
    {c::scriptAfterTransferName, c::scriptAfterTransferName},
    {c::scriptAfterDelete, c::scriptAfterDelete},
    {c::scriptAfterDeleteFg, c::foregroundPanel},
    {c::scriptAfterDeleteName, c::scriptAfterDeleteName},
    {c::scriptNoMoreImages, c::scriptNoMoreImages},
    {c::scriptNoMoreImagesFg, c::foregroundPanel},
    {c::scriptNoMoreImagesName, c::scriptNoMoreImagesName},
    {c::scriptDisconnect, c::scriptDisconnect},
    {c::scriptDisconnectFg, c::foregroundPanel},
    {c::scriptDisconnectName, c::scriptDisconnectName},
    {c::helpButton, c::helpButton},
    {c::okButton, c::okButton},
    {c::cancelButton, c::cancelButton},
};

}  // namespace

// A view of the table itself, not a copy; the caller may keep it.
std::span<const Page> pages() { return pageTable; }

// The result can be null and has to be tested before use. This table covers fewer ids than the
// help table: scriptDisconnectName has a panel but no text here. A label's id, 0, is in neither.
const char* flyOverText(int id) {
  for (const Text& entry : flyOverTable) {
    if (entry.id == id) return entry.text;
  }
  return nullptr;
}

std::optional<int> helpPanel(int id) {
  for (const PanelOf& entry : panelTable) {
    if (entry.id == id) return entry.panel;
  }
  return std::nullopt;
}

}  // namespace optionsPages
