// OptionsWindow: the rules that keep the pages consistent with the camera
// type and with each other. They enable, disable, show, hide, check and
// uncheck controls; nothing reaches the settings before OK.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/options/OptionsCanvas.h"
#include "app/options/OptionsWindow.h"
#include "app/options/SettingControls.h"
#include "app/options/TextSpinButton.h"
#include "models/CameraModel.h"
#include "platform/File.h"

namespace {

namespace c = optionsCanvas;

// The family of the model with this name; none for a name the table lacks.
std::optional<CameraFamily> familyNamed(const QString& name) {
  // The model table is keyed by camera type, so the name is turned into a type first.
  const auto type = cameraTypeNamed(name.toStdString());
  if (!type) return std::nullopt;
  return cameraModel(*type)->family;
}

}  // namespace

// Applies what follows from a click on a control. An auto check box holds its new state by now and
// is only read; a plain one is flipped here.
bool OptionsWindow::selected(int id) {
  if (id == c::cameraType) return enter(id);

  const auto box = [this](int boxId) { return control<QCheckBox>(boxId); };
  const auto enable = [this](int controlId, bool on) { control(controlId)->setEnabled(on); };

  // isHidden tells the control's own state even while another page is in front, when isVisible
  // would be false.
  if (id == c::advancedCOMPort) {
    // Each click swaps the port spin button and the device-name field.
    box(id)->setChecked(!control(c::comPort)->isHidden());
    showPortField(box(id)->isChecked());
    return false;
  }
  if (id == c::rememberNumbering) {
    const bool on = box(id)->isChecked();
    enable(c::nextNumberLabel, on);
    enable(c::numberingResumesAt, on);
  }
  QCheckBox* thumbnails = box(c::autoDownloadThumbnails);
  QCheckBox* grey = box(c::autoDownload4bitThumbnails);
  QCheckBox* colour = box(c::autoDownload24bitThumbnails);
  // Both kinds of thumbnail are usable only while automatic thumbnails are on. The 4-bit box is
  // brought back just for kodakDC210.
  if (id == c::autoDownloadThumbnails) {
    const bool on = thumbnails->isChecked();
    colour->setEnabled(on);
    if (familyNamed(control<QComboBox>(c::cameraType)->currentText()) == CameraFamily::kodakDC210) {
      grey->setEnabled(on);
    }
    // Switching on with a usable kind unchecked checks every usable kind. Otherwise, with none
    // checked, the test below would clear the box the user has just checked.
    if (on && ((grey->isEnabled() && !grey->isChecked()) ||
               (colour->isEnabled() && !colour->isChecked()))) {
      for (QCheckBox* kind : {grey, colour}) {
        if (kind->isEnabled()) kind->setChecked(true);
      }
    }
  }
  // No kind of thumbnail left to fetch: no automatic thumbnails.
  if ((!grey->isEnabled() && !colour->isChecked()) ||
      (!colour->isEnabled() && !grey->isChecked()) ||
      (grey->isEnabled() && !grey->isChecked() && !colour->isChecked())) {
    // Reached after any click that did not return above. With both kinds usable, unchecking 4-bit
    // while 24-bit is unchecked ends here. The main box stays enabled, so the user can switch it
    // on again.
    thumbnails->setChecked(false);
    grey->setEnabled(false);
    colour->setEnabled(false);
  }
  if (settingControls::scriptGroupOf(id)) {
    box(id)->setChecked(!box(id)->isChecked());
    enableScriptGroup(id, box(id)->isChecked());
  }
  return true;
}

// enableBox must be an id that scriptGroupOf knows, since the group is used at once; selected
// tests this before calling.
void OptionsWindow::enableScriptGroup(int enableBox, bool enabled) {
  const settingControls::ScriptGroup* group = settingControls::scriptGroupOf(enableBox);
  control(group->foregroundBox)->setEnabled(enabled);
  QWidget* field = control(group->commandField);
  field->setEnabled(enabled);
  QPalette colours = field->palette();
  colours.setColor(QPalette::Base,
                   enabled ? QColor(255, 255, 255) : palette().color(QPalette::Window));
  field->setPalette(colours);
}

// Fits the pages to the camera named in the list, whatever the argument. An unknown name has no
// family, so every family test fails and the options tied to one family are disabled.
bool OptionsWindow::enter(int) {
  const std::optional<CameraFamily> family =
      familyNamed(control<QComboBox>(c::cameraType)->currentText());
  // Not while the pages are being filled, or the defaults would replace values already put there.
  if (pagesFilled) resetSerialLine();

  const auto enable = [this](int id, bool on) { control(id)->setEnabled(on); };
  const bool thumbnails = control<QCheckBox>(c::autoDownloadThumbnails)->isChecked();
  const bool numbering = control<QCheckBox>(c::rememberNumbering)->isChecked();
  const auto is = [&](CameraFamily f) { return family == f; };

  // Lifts the limits of the camera chosen before; the family branches below then take away again,
  // so this has to come first.
  for (const int id : {c::autoDownloadThumbnails, c::autoDownload4bitThumbnails,
                       c::autoDownload24bitThumbnails, c::deleteAfterTransfer}) {
    enable(id, true);
  }
  // For kodakDC25 the 24-bit box follows the main thumbnail box; kodakDC120 loses all three
  // thumbnail boxes. Neither can delete after a transfer.
  if (is(CameraFamily::kodakDC25) || is(CameraFamily::kodakDC120)) {
    enable(c::ignoreMemoryCard, true);
    enable(c::convertKDGtoJPG, is(CameraFamily::kodakDC120));
    enable(c::deleteAfterTransfer, false);
    enable(c::autoDownload4bitThumbnails, false);
    if (is(CameraFamily::kodakDC120)) {
      enable(c::autoDownloadThumbnails, false);
      enable(c::autoDownload24bitThumbnails, false);
    } else {
      enable(c::autoDownload24bitThumbnails, thumbnails);
    }
  } else {
    enable(c::ignoreMemoryCard, false);
    enable(c::convertKDGtoJPG, false);
  }
  if (is(CameraFamily::kodakDC210)) {
    enable(c::autoDownload4bitThumbnails, thumbnails);
    enable(c::autoDownload24bitThumbnails, thumbnails);
  }
  if (is(CameraFamily::kodakDC240)) {
    enable(c::autoDownload4bitThumbnails, false);
    enable(c::autoDownload24bitThumbnails, thumbnails);
  }
  enable(c::useRawPath, is(CameraFamily::kodakDC240));
  const bool projectO = is(CameraFamily::projectO);
  enable(c::rememberNumbering, projectO);
  // Needs the right family and the remember box checked; enabling alone never changes a check
  // mark.
  enable(c::nextNumberLabel, projectO && numbering);
  enable(c::numberingResumesAt, projectO && numbering);
  enable(c::alternateStartup, projectO);
  enable(c::keepThumbnails, projectO);
  if (projectO || is(CameraFamily::digita)) {
    enable(c::autoDownload4bitThumbnails, false);
    enable(c::autoDownload24bitThumbnails, thumbnails);
  }
  return true;
}

void OptionsWindow::resetSerialLine() {
  // The same defaults for every camera of the list.
  if (!familyNamed(control<QComboBox>(c::cameraType)->currentText())) return;
  // "enable" is an item of both the DTR and the RTS list.
  control<TextSpinButton>(c::controlModeDTR)->selectText("enable");
  control<TextSpinButton>(c::controlModeRTS)->selectText("enable");
  for (const auto& box : settingControls::serialLineBoxes()) {
    control<QCheckBox>(box.id)->setChecked(false);
  }
}

bool OptionsWindow::edit(int id) {
  if (id == c::directory) checkDirectory();
  return false;
}

// Completes the directory whichever control lost the focus: an empty text becomes ".\" and
// "C:\pics" becomes "C:\pics\". setText runs only on a difference, as it moves the cursor and
// clears the undo history.
bool OptionsWindow::lostFocus(int) {
  auto* directory = control<QLineEdit>(c::directory);
  QString text = directory->text();
  if (text.isEmpty()) text = ".";
  if (!text.endsWith('\\')) text += '\\';
  if (text != directory->text()) directory->setText(text);
  return false;
}

void OptionsWindow::checkDirectory() {
  QString path = control<QLineEdit>(c::directory)->text();
  // A drive root keeps its separator.
  const bool driveRoot = path.size() == 3 && path[1] == ':';
  // "C:\pics\" is tested as "C:\pics", but "C:\" stays whole, since "C:" alone means the current
  // folder of that drive.
  if (!driveRoot && (path.endsWith('\\') || path.endsWith('/'))) path.chop(1);

  // The folder the pictures would go to, not one below the working folder.
  const std::string text = path.toStdString();
  // Stays false for an empty text or a path without a host form, so the warning shows. With an
  // error code, is_directory reports failure as false instead of throwing.
  bool isDirectory = false;
  if (const auto host = platform::hostPath(host_.resolveDirectory(text)); host && !text.empty()) {
    std::error_code error;
    isDirectory = std::filesystem::is_directory(*host, error);
  }
  control(c::pathMissingWarning)->setVisible(!isDirectory);
  // Every path taken from the start folder gets the hint, "pics\" and
  // "C:pics\" as well as ".\".
  control(c::relativePathHint)
      ->setVisible(!text.empty() && (path.startsWith('.') || path.startsWith('\\') ||
                                     platform::isRelativePath(text)));
}
