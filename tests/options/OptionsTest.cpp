/*
 * Gives the options tests their shared tools: access to connection settings by their key text, and
 * a fixture that opens, reads, edits and closes the options window. The settings functions all go
 * through one table that pairs a key with a pointer to a member. On the fixture's side, open()
 * sends the menu command and keeps the window in opened; shown() and set() then pick the right
 * widget calls for a control id, and ok() or cancel() closes the window and waits until opened
 * turns null. A reference obtained from open() is dead after that.
 */
#include "tests/options/OptionsTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <variant>

#include "app/MenuTable.h"
#include "app/options/NumericSpinButton.h"
#include "app/options/TextSpinButton.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace test {

namespace {

using S = ConnectionSettings;
using Field = std::variant<std::uint16_t S::*, std::int32_t S::*, std::string S::*>;

// Pairs each key with its member; the variant records whether that is a 16-bit number, a 32-bit
// number or a string. A setting without a row here can't be reached by key and is absent from
// settingsByKey().
const std::pair<const char*, Field> fields[] = {
    {"Camera Type", &S::cameraType},
    {"Advanced COM Port", &S::advancedCOMPort},
    {"COM Port", &S::comPort},
    {"Advanced COM Port Name", &S::advancedCOMPortName},
    {"BAUD Rate", &S::baudRate},
    {"Extended Buffer", &S::extendedBuffer},
    {"Timeout", &S::timeout},
    {"Pause Between Commands", &S::pauseBetweenCommands},
    {"Pause After Baud Change", &S::pauseAfterBaudChange},
    {"Retry Partial Transfers", &S::retryPartialTransfers},
    {"Ignore Memory Card", &S::ignoreMemoryCard},
    {"Convert KDG to JPG", &S::convertKDGtoJPG},
    {"Use Raw Path", &S::useRawPath},
    {"Remember Numbering", &S::rememberNumbering},
    {"Numbering Resumes At", &S::numberingResumesAt},
    {"Alternate Startup", &S::alternateStartup},
    {"Keep Thumbnails", &S::keepThumbnails},
    {"Ignore BREAK", &S::ignoreBREAK},
    {"Control Mode DTR", &S::controlModeDTR},
    {"Control Mode RTS", &S::controlModeRTS},
    {"Enable CTS", &S::enableCTS},
    {"Enable DSR", &S::enableDSR},
    {"Enable DCD", &S::enableDCD},
    {"Input DSR", &S::inputDSR},
    {"Transmit Flow Control", &S::transmitFlowControl},
    {"Receive Flow Control", &S::receiveFlowControl},
    {"Directory", &S::directory},
    {"Delete Failed Transfers", &S::deleteFailedTransfers},
    {"Use Highest Priority", &S::useHighestPriority},
    {"Automatically Connect", &S::automaticallyConnect},
    {"Auto Download Thumbnails", &S::autoDownloadThumbnails},
    {"Auto Download 4-bit Thumbnails", &S::autoDownload4bitThumbnails},
    {"Auto Download 24-bit Thumbnails", &S::autoDownload24bitThumbnails},
    {"Auto Transfer Images", &S::autoTransferImages},
    {"Overwrite Duplicates", &S::overwriteDuplicates},
    {"Delete After Transfer", &S::deleteAfterTransfer},
    {"Script After Connecting", &S::scriptAfterConnecting},
    {"Script After Connecting Fg", &S::scriptAfterConnectingFg},
    {"Script After Connecting Name", &S::scriptAfterConnectingName},
    {"Script After Transfer", &S::scriptAfterTransfer},
    {"Script After Transfer Fg", &S::scriptAfterTransferFg},
    {"Script After Transfer Name", &S::scriptAfterTransferName},
    {"Script After Delete", &S::scriptAfterDelete},
    {"Script After Delete Fg", &S::scriptAfterDeleteFg},
    {"Script After Delete Name", &S::scriptAfterDeleteName},
    {"Script No More Images", &S::scriptNoMoreImages},
    {"Script No More Images Fg", &S::scriptNoMoreImagesFg},
    {"Script No More Images Name", &S::scriptNoMoreImagesName},
    {"Script Disconnect", &S::scriptDisconnect},
    {"Script Disconnect Fg", &S::scriptDisconnectFg},
    {"Script Disconnect Name", &S::scriptDisconnectName},
};

// Searches in table order for an exact match, including case and spaces. An unknown key throws, so
// a mistyped key in a test fails it instead of reading some other setting.
const Field& fieldOf(const std::string& key) {
  for (const auto& [name, field] : fields) {
    if (key == name) return field;
  }
  throw std::invalid_argument("no setting " + key);
}

}  // namespace

std::string settingOf(const ConnectionSettings& settings, const std::string& key) {
  return std::visit(
      [&](auto member) -> std::string {
        // Decided at compile time for each member type, as std::to_string() doesn't accept a
        // string.
        if constexpr (std::is_same_v<decltype(member), std::string S::*>) {
          return settings.*member;
        } else {
          return std::to_string(settings.*member);
        }
      },
      fieldOf(key));
}

void setSetting(ConnectionSettings& settings, const std::string& key, const std::string& value) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(settings.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          settings.*member = value;
        } else {
          // Parsed in 64 bits and then narrowed without a range check, so the text must fit the
          // member: 65536 would become 0 in a 16-bit one. Text that doesn't start with a number
          // makes std::stoll() throw.
          settings.*member = static_cast<T>(std::stoll(value));
        }
      },
      fieldOf(key));
}

// Whole settings as text, so that comparing two of these maps reports differences by key.
std::map<std::string, std::string> settingsByKey(const ConnectionSettings& settings) {
  std::map<std::string, std::string> all;
  for (const auto& [name, field] : fields) all[name] = settingOf(settings, name);
  return all;
}

void OptionsTest::SetUp() {
  WindowTest::SetUp();
  // The file itself: the fixture's own readFile() reads within this folder.
  writeFile(path("phova.hlp"), test::readFile(HELP_FILE_PATH));
}

// Removing a file that isn't there is no error, so this may be called twice.
void OptionsTest::removeHelpFile() { std::filesystem::remove(path("phova.hlp")); }

// May also be called when the window exists already: the command then changes nothing, and this
// just waits until the window is visible. Each call points opened at the current window, which
// waitUntilClosed() later watches.
OptionsWindow& OptionsTest::open() {
  window->command(menuTable::options);
  EXPECT_TRUE(waitFor([&] { return window->optionsWindow && window->optionsWindow->isVisible(); }));
  opened = window->optionsWindow;
  return *opened;
}

bool OptionsTest::waitUntilClosed() {
  return waitFor([&] {
    // A window closed with deleteLater() goes only when its DeferredDelete event is delivered.
    // Sending those events here means that the wait doesn't depend on an event loop doing it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return opened.isNull();
  });
}

void OptionsTest::ok() {
  // Clicks the real button, so the window's own handling runs.
  options().okButton->click();
  EXPECT_TRUE(waitUntilClosed());
}

void OptionsTest::cancel() {
  options().cancelButton->click();
  EXPECT_TRUE(waitUntilClosed());
}

// Text is returned for every readable control, a check box giving "checked" or "unchecked", so
// tests can compare unlike controls in one way. A widget of another class adds a failure and gives
// an empty string.
std::string OptionsTest::shown(int id) const {
  QWidget* control = options().control(id);
  if (auto* box = qobject_cast<QComboBox*>(control)) return box->currentText().toStdString();
  if (auto* spin = qobject_cast<TextSpinButton*>(control)) {
    return spin->currentText().toStdString();
  }
  if (auto* spin = qobject_cast<NumericSpinButton*>(control)) return spin->text().toStdString();
  if (auto* field = qobject_cast<QLineEdit*>(control)) return field->text().toStdString();
  if (auto* box = qobject_cast<QCheckBox*>(control)) {
    return box->isChecked() ? "checked" : "unchecked";
  }
  ADD_FAILURE() << "no control " << id;
  return {};
}

void OptionsTest::set(int id, const std::string& value) {
  QWidget* control = options().control(id);
  const QString text = QString::fromStdString(value);
  if (auto* box = qobject_cast<QComboBox*>(control)) {
    // The match is exact and case-sensitive; -1 means that the list has no such item.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << value;
    box->setCurrentIndex(index);
    // As a selection in the list reports itself.
    emit box->activated(index);
  } else if (auto* spin = qobject_cast<TextSpinButton*>(control)) {
    ASSERT_TRUE(spin->selectText(text)) << value;
  } else if (auto* spin = qobject_cast<NumericSpinButton*>(control)) {
    spin->setValue(text.toInt());
  } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
    field->setText(text);
  } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
    const bool wanted = value == "checked";
    // click() is used because setChecked() wouldn't emit clicked(). It toggles, hence the test
    // beforehand, and it does nothing on a disabled box, which the assertion after it catches.
    if (box->isChecked() != wanted) box->click();
    ASSERT_EQ(box->isChecked(), wanted) << id;
  } else {
    FAIL() << "no control " << id;
  }
}

// Also false when the control is enabled itself but a parent is disabled.
bool OptionsTest::isEnabled(int id) const { return options().control(id)->isEnabled(); }

// isHidden() tells only whether the control itself was hidden, so one on a page behind the current
// page still counts as shown.
bool OptionsTest::isShown(int id) const { return !options().control(id)->isHidden(); }

// Delivers a focus-out event directly, so the field's leaving code runs without the window being
// active or the focus really moving. sendEvent() returns after the event is handled and doesn't
// take ownership, so the event can live on the stack.
void OptionsTest::leave(int id) {
  QFocusEvent lost(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(options().control(id), &lost);
}

}  // namespace test
