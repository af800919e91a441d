// OptionsWindow: the frame, the notebook and its life cycle, filling the
// controls from the settings and reading them back on OK.
#include "app/options/OptionsWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <utility>

#include "app/Version.h"
#include "app/WindowRect.h"
#include "app/options/HelpWindow.h"
#include "app/options/NumericSpinButton.h"
#include "app/options/OptionItems.h"
#include "app/options/OptionsCanvas.h"
#include "app/options/OptionsPages.h"
#include "app/options/PageBuilder.h"
#include "app/options/SettingControls.h"
#include "app/options/TextSpinButton.h"
#include "models/CameraModel.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "settings/SharedSettings.h"

namespace {

namespace c = optionsCanvas;
using settingControls::ScriptGroup;
using settingControls::scriptGroups;

// Entry fields hold at least this many characters.
constexpr int textLimit = 80;

// fromStdString decodes UTF-8, and bytes that are not valid UTF-8 come out as replacement
// characters, so the way back through toStdString can differ from what was stored.
QString qText(const std::string& text) { return QString::fromStdString(text); }

// The setting's text as the field holds it. A text the user left alone
// keeps its bytes, even those a field cannot show.
std::string textOf(const QLineEdit& field, const std::string& stored) {
  // Both sides are compared as decoded text. A stored byte that decodes to a replacement character
  // therefore still counts as unchanged, and the original bytes are returned instead of the
  // field's re-encoded text.
  return field.text() == qText(stored) ? stored : field.text().toStdString();
}

// A limit that never cuts a stored text short.
void setText(QLineEdit& field, const std::string& text) {
  // The limit goes first, because QLineEdit cuts a new text to the limit in force. A stored text
  // of 120 characters raises the limit to 120, while one of 10 leaves it at 80.
  field.setMaxLength(std::max(textLimit, static_cast<int>(qText(text).size())));
  field.setText(qText(text));
}

}  // namespace

// Builds the frame and the controls but reads no settings. The pages have to be built before the
// connections are made, since control() finds its widgets in controls_, which is handed to
// buildPage().
OptionsWindow::OptionsWindow(OptionsHost host, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      host_(std::move(host)) {
  setWindowTitle(QString(version::programName) + " - Options");
  // An accepted close deletes the window. finish() relies on this, so nothing else has to free it.
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing this window does not count as closing the last one, so it cannot end the application
  // by itself.
  setAttribute(Qt::WA_QuitOnClose, false);
  // One grey for the frame, the pages, the tabs and the buttons: the style
  // draws a notebook's pane and tabs from the button colour.
  QPalette colours = palette();
  for (const auto role : {QPalette::Window, QPalette::Button}) {
    colours.setColor(role, QColor(204, 204, 204));
  }
  setPalette(colours);

  auto* client = new QGridLayout(this);
  client->setContentsMargins(5, 5, 5, 5);
  client->setSpacing(5);
  notebook = new QTabWidget(this);
  // Every tab in sight: the window is at least as wide as the six.
  notebook->tabBar()->setUsesScrollButtons(false);
  client->addWidget(notebook, 0, 0);
  for (const optionsPages::Page& page : optionsPages::pages()) {
    QWidget* built = pageBuilder::buildPage(page, controls_, labels_);
    // The page itself in the frame's grey, over the lighter pane.
    built->setAutoFillBackground(true);
    notebook->addTab(built, page.tab);
  }

  auto* buttons = new QHBoxLayout;
  okButton = new QPushButton(pageBuilder::mnemonicText("~OK"), this);
  okButton->setDefault(true);
  cancelButton = new QPushButton(pageBuilder::mnemonicText("~Cancel"), this);
  helpButton = new QPushButton(pageBuilder::mnemonicText("~Help"), this);
  // A click leaves the focus where it was, on the control the help is for.
  helpButton->setFocusPolicy(Qt::TabFocus);
  for (const auto& [button, id] : {std::pair{okButton, c::okButton},
                                   {cancelButton, c::cancelButton},
                                   {helpButton, c::helpButton}}) {
    button->setToolTip(optionsPages::flyOverText(id));
  }
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  buttons->addWidget(helpButton);
  client->addLayout(buttons, 1, 0);

  connect(okButton, &QPushButton::clicked, this, [this] { command(c::okButton); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { command(c::cancelButton); });
  connect(helpButton, &QPushButton::clicked, this, [this] { showHelp(); });
  connect(control<QPushButton>(c::resetSerialLine), &QPushButton::clicked, this,
          [this] { command(c::resetSerialLine); });
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] { showHelp(); });

  // activated comes from a choice by the user, not from setCurrentIndex(). That is why
  // selectCameraType() has to call enter() itself after setting the list.
  connect(control<QComboBox>(c::cameraType), &QComboBox::activated, this,
          [this] { selected(c::cameraType); });
  std::vector<int> clicked{c::advancedCOMPort, c::rememberNumbering, c::autoDownloadThumbnails,
                           c::autoDownload4bitThumbnails, c::autoDownload24bitThumbnails};
  for (const ScriptGroup& group : scriptGroups()) clicked.push_back(group.enableBox);
  for (const int id : clicked) {
    // clicked follows a user's click or a call of click(), but not setChecked(). fillControls()
    // uses both: setChecked() to set a box quietly, click() where the rule in selected() has to
    // run.
    connect(control<QAbstractButton>(id), &QAbstractButton::clicked, this,
            [this, id] { selected(id); });
  }
  // Unlike clicked, textChanged also follows a change made by the program, so fillControls()
  // blocks the field's signals while it puts the stored directory in.
  connect(control<QLineEdit>(c::directory), &QLineEdit::textChanged, this,
          [this] { edit(c::directory); });
  // Every control, the tabs and the buttons, and the lists of the drop-down
  // boxes: the page keys are the notebook's wherever the focus is.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  for (QComboBox* box : findChildren<QComboBox*>()) box->view()->installEventFilter(this);

  // Filled and shown once the command that made the window is over.
  QMetaObject::invokeMethod(
      this, [this] { fillPages(); }, Qt::QueuedConnection);
}

// Touches nothing of the main window, which may be going itself.
OptionsWindow::~OptionsWindow() = default;

// An unknown id gives null, and the typed overload also gives null for a widget of another class.
// fillControls() and readBack() dereference the result unchecked, so the ids they use have to be
// on the pages with the expected class.
QWidget* OptionsWindow::control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

const ConnectionSettings& OptionsWindow::settings() const { return *host_.settings; }

// The order matters. fillControls() puts the camera types in the list before selectCameraType()
// picks one, and placeWindow() may take its size from the filled controls. pagesFilled is set
// last, so the camera-type rule still sees it false while the stored type is being selected.
void OptionsWindow::fillPages() {
  try {
    if (parentWidget()) setWindowIcon(parentWidget()->windowIcon());
    loadHelp();
    fillControls();
    placeWindow();
    selectCameraType();
    show();
    raise();
    activateWindow();
    notebook->setFocus();
    pagesFilled = true;
  } catch (const std::exception& failure) {
    // A window that cannot be filled is forgotten, so that Options can make
    // a new one.
    host_.logTo(std::nullopt,
                std::string("-> the options window could not be filled: ") + failure.what());
    // A hidden window also gets a close event, so the path through finish() deletes this one even
    // though show() may not have been reached.
    finish();
  }
}

void OptionsWindow::loadHelp() {
  // Beside the program first: the current directory is the transfer
  // folder, where a camera's files land.
  for (const QString& folder : {QCoreApplication::applicationDirPath(), QString(".")}) {
    QFile file(folder + "/phova.hlp");
    if (file.open(QIODevice::ReadOnly)) {
      // From here on helpDocument_ holds a value, even for an empty file. showHelp() tests whether
      // there is a document, not whether it has text.
      helpDocument_ = QString::fromUtf8(file.readAll());
      return;
    }
  }
  platform::MessageBoxRequest box;
  box.owner = this;
  box.text = "The help file PHOVA.HLP could not be opened!  Help will be disabled.";
  box.icon = platform::MessageBoxRequest::Icon::warning;
  platform::showMessageBox(box);
  // This turns off F1 as well, because showHelp() returns at once while the button is disabled.
  helpButton->setEnabled(false);
}

// Logs and changes nothing. The stored value stays as it is until OK, when readBack() takes the
// item shown in its place; Cancel leaves it alone.
void OptionsWindow::noItem(const char* key, std::int64_t value, const QString& shown) {
  host_.logTo(std::nullopt, std::string("-> options: the stored \"") + key + "\" " +
                                std::to_string(value) + " has no item; showing \"" +
                                shown.toStdString() + "\"");
}

void OptionsWindow::fillControls() {
  const ConnectionSettings& s = settings();
  namespace items = optionItems;

  auto* type = control<QComboBox>(c::cameraType);
  type->addItems(items::cameraTypes());

  control<QCheckBox>(c::advancedCOMPort)->setChecked(s.advancedCOMPort != 0);
  auto* port = control<TextSpinButton>(c::comPort);
  port->setItems(items::comPorts(s.comPortAvailable));
  // Ports count from 1 and items from 0, so a stored port 3 selects index 2. A port outside the
  // list leaves the item that setItems() selected and is logged; with an empty list there is
  // nothing to show or log.
  if (s.comPort >= 1 && s.comPort <= port->count()) {
    port->setCurrentIndex(s.comPort - 1);
  } else if (port->count() > 0) {
    noItem("COM Port", s.comPort, port->currentText());
  }
  auto* portName = control<QLineEdit>(c::advancedCOMPortName);
  portName->setText(qText(s.advancedCOMPortName));
  showPortField(s.advancedCOMPort != 0);

  // A number no item shows: the nearest one.
  const auto fillNumber = [&](int id, const char* key, std::int64_t value, const QString& unit,
                              const QStringList& list) {
    auto* spin = control<TextSpinButton>(id);
    spin->setItems(list);
    // The item is found by its whole text, so number and unit have to be spelled as in the list:
    // 200 with " msecs" looks for "200 msecs". If that fails, nearestItem() picks by value.
    if (!spin->selectText(QString::number(value) + unit)) {
      spin->setCurrentIndex(items::nearestItem(list, value));
      noItem(key, value, spin->currentText());
    }
  };
  // A choice no item shows: the setting's default.
  const auto fillChoice = [&](TextSpinButton& spin, const char* key, int value,
                              const QStringList& list, int fallback) {
    spin.setItems(list);
    // The stored value is the item's index. With three items, 0 to 2 are selected as they are,
    // while -1 or 3 shows the fallback and is logged.
    if (value >= 0 && value < spin.count()) {
      spin.setCurrentIndex(value);
    } else {
      spin.setCurrentIndex(fallback);
      noItem(key, value, spin.currentText());
    }
  };

  fillNumber(c::baudRate, "BAUD Rate", s.baudRate, "", items::baudRates());
  auto* buffers = control<QComboBox>(c::extendedBuffer);
  buffers->addItems(items::extendedBuffers());
  if (s.extendedBuffer < buffers->count()) {
    buffers->setCurrentIndex(s.extendedBuffer);
  } else {
    buffers->setCurrentIndex(0);
    noItem("Extended Buffer", s.extendedBuffer, buffers->currentText());
  }
  auto* timeout = control<TextSpinButton>(c::timeout);
  timeout->setItems(items::timeouts());
  // Item 0 stands for a timeout of 1, so a stored 10 selects index 9. A 0, or a value beyond the
  // list, goes to the nearest item instead.
  if (s.timeout >= 1 && s.timeout <= timeout->count()) {
    timeout->setCurrentIndex(s.timeout - 1);
  } else {
    timeout->setCurrentIndex(items::nearestItem(timeout->items(), s.timeout));
    noItem("Timeout", s.timeout, timeout->currentText());
  }
  fillNumber(c::pauseBetweenCommands, "Pause Between Commands", s.pauseBetweenCommands, " msecs",
             items::pausesBetweenCommands());
  // A flag: anything but 0 is on.
  auto* retry = control<TextSpinButton>(c::retryPartialTransfers);
  retry->setItems(items::retryModes());
  retry->setCurrentIndex(s.retryPartialTransfers ? 1 : 0);
  fillNumber(c::pauseAfterBaudChange, "Pause After Baud Change", s.pauseAfterBaudChange, " msecs",
             items::pausesAfterBaudChange());

  const auto check = [this](int id, int setting) {
    control<QCheckBox>(id)->setChecked(setting != 0);
  };
  check(c::ignoreMemoryCard, s.ignoreMemoryCard);
  check(c::convertKDGtoJPG, s.convertKDGtoJPG);
  check(c::useRawPath, s.useRawPath);
  check(c::rememberNumbering, s.rememberNumbering);
  auto* numbering = control<NumericSpinButton>(c::numberingResumesAt);
  numbering->setLimits(0, 999999);
  // Read once into a copy, since the connection thread can move this number on. The field, the
  // comparison and filledNumbering_ then agree on one value.
  const std::int32_t next = host_.settings.numberingResumesAt();
  numbering->setValue(next);
  // The control may not take a number outside its limits. Comparing what it holds with what was
  // asked for finds that case, and it is also why the filled and the shown number are kept apart.
  if (numbering->value() != next) noItem("Numbering Resumes At", next, numbering->text());
  filledNumbering_ = next;
  shownNumbering_ = numbering->value();
  check(c::alternateStartup, s.alternateStartup);
  check(c::keepThumbnails, s.keepThumbnails);
  check(c::ignoreBREAK, s.ignoreBREAK);

  fillChoice(*control<TextSpinButton>(c::controlModeDTR), "Control Mode DTR", s.controlModeDTR,
             items::dtrModes(), 1);
  fillChoice(*control<TextSpinButton>(c::controlModeRTS), "Control Mode RTS", s.controlModeRTS,
             items::rtsModes(), 1);
  // Each row pairs a control's id with a pointer to the settings member. readBack() walks the same
  // table, so a new row is both filled and stored.
  for (const auto& box : settingControls::serialLineBoxes()) check(box.id, s.*box.setting);

  auto* directory = control<QLineEdit>(c::directory);
  {
    // The check runs once, below, for the text as filled.
    const QSignalBlocker quiet(directory);
    setText(*directory, s.directory);
  }
  check(c::deleteFailedTransfers, s.deleteFailedTransfers);
  checkDirectory();

  for (const auto& box : settingControls::preferencesBoxes()) check(box.id, s.*box.setting);

  for (const ScriptGroup& group : scriptGroups()) {
    // The click rule checks the box and enables its companions with it.
    auto* enable = control<QCheckBox>(group.enableBox);
    // Set to the opposite on purpose, because click() then toggles the box. A stored 1 gives an
    // unchecked box, and the click checks it and emits clicked, which runs selected(). A disabled
    // box would ignore the click and keep the wrong state.
    enable->setChecked(s.*group.enabled == 0);
    enable->click();
    check(group.foregroundBox, s.*group.foreground);
    setText(*control<QLineEdit>(group.commandField), s.*group.commandLine);
  }
}

void OptionsWindow::placeWindow() {
  // With no saved place, or one that cannot be read, control falls through to the smallest size
  // that fits the contents.
  if (host_.profile.containsApplication(application)) {
    try {
      WindowRect::read(host_.profile, application).applyTo(*this);
      return;
    } catch (const platform::Exception& failure) {
      host_.logTo(std::nullopt, "-> options: the saved place is unusable: " + failure.text());
    }
  }
  resize(minimumSizeHint());
}

void OptionsWindow::selectCameraType() {
  auto* type = control<QComboBox>(c::cameraType);
  if (settings().cameraType < type->count()) {
    type->setCurrentIndex(settings().cameraType);
  } else {
    type->setCurrentIndex(defaultCameraType);
    noItem("Camera Type", settings().cameraType, type->currentText());
  }
  enter(c::cameraType);
}

// The two controls take turns, and the label's buddy moves with them. Otherwise the label's
// mnemonic would lead to the hidden one.
void OptionsWindow::showPortField(bool advanced) {
  QWidget* spin = control(c::comPort);
  QWidget* field = control(c::advancedCOMPortName);
  spin->setVisible(!advanced);
  field->setVisible(advanced);
  if (const auto label = labels_.find(c::comPort); label != labels_.end()) {
    label->second->setBuddy(advanced ? field : spin);
  }
}

bool OptionsWindow::command(int id) {
  switch (id) {
    case c::okButton:
      accept();
      return false;
    case c::cancelButton:
      reject();
      return false;
    case c::resetSerialLine:
      resetSerialLine();
      return true;
    default:
      return false;
  }
}

bool OptionsWindow::systemCommand() {
  okButton->click();
  return true;
}

// The first close, from the title bar, is refused and turned into a click on OK. That runs
// accept() and finish(), which sets closing_ and posts a second close; this one is accepted and
// deletes the window. Cancel arrives here with closing_ already set, so it does not trigger OK.
void OptionsWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  systemCommand();
}

void OptionsWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
    // Once the change that is under way is over.
    QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); });
  }
}

// Takes the place of QDialog's own reject(), which would merely hide the window. Here it has to
// close, so that it is also deleted.
void OptionsWindow::reject() { finish(); }

void OptionsWindow::finish() {
  // The host lets go while the window is still whole. The close waits for the event loop because
  // finish() usually runs inside a button's click handler, and deleting the window there would
  // destroy the button in the middle of its signal.
  host_.forget(*this);
  closing_ = true;
  QTimer::singleShot(0, this, [this] { close(); });
}

// Goes by the item's name instead of its index; a name that gives no type becomes the default.
std::uint16_t OptionsWindow::chosenCameraType() const {
  const QString name = control<QComboBox>(c::cameraType)->currentText();
  return cameraTypeNamed(name.toStdString()).value_or(defaultCameraType);
}

// The steps depend on each other: the old connection stops before the settings change, the new
// directory is entered after it, and a new connection starts last, with type and directory in
// place. If the type is unchanged, or a camera is connected, the connection is left running.
void OptionsWindow::accept() {
  host_.logTo("Options accepted.", std::nullopt);
  try {
    WindowRect::of(*this).write(host_.profile, application);
  } catch (const platform::Exception& failure) {
    // An unwritable profile costs the window's place, not the settings.
    platform::MessageBoxRequest box;
    box.owner = this;
    box.title = "PHOVA Thread 1 Exception Error";
    box.text = failure.text();
    box.icon = platform::MessageBoxRequest::Icon::error;
    platform::showMessageBox(box);
  }

  const std::uint16_t type = chosenCameraType();
  bool replaceThread = false;
  if (type != settings().cameraType) {
    if (host_.cameraConnected()) {
      platform::MessageBoxRequest box;
      box.owner = this;
      box.text =
          "The camera type will not be changed since a connection has already been established!";
      box.icon = platform::MessageBoxRequest::Icon::information;
      platform::showMessageBox(box);
    } else {
      replaceThread = true;
      // The old driver is gone, on its own thread, before the type changes.
      host_.stopConnection();
    }
  }

  // One change: a request never starts with half of the new settings.
  bool directoryChanged = false;
  // directoryChanged is set inside the call and read right after it, so change() has to run the
  // function before it returns.
  host_.settings.change([&](ConnectionSettings& s) {
    if (replaceThread) s.cameraType = type;
    directoryChanged = readBack(s);
  });
  if (directoryChanged) host_.enterDirectory();

  if (replaceThread) host_.startConnection();
  finish();
}

// The reverse of fillControls(), working mostly from the texts shown. s still holds the old values
// on entry, and the comparisons for texts, numbering and directory need them before they are
// overwritten.
bool OptionsWindow::readBack(ConnectionSettings& s) {
  const auto checked = [this](int id) { return control<QCheckBox>(id)->isChecked() ? 1 : 0; };
  const auto spinText = [this](int id) { return control<TextSpinButton>(id)->currentText(); };
  const auto number = [&](int id) {
    // The number is read from the front of the item, so "200 msecs" gives 200. These settings are
    // 16 bits wide here, so an item above 65535 would lose its upper bits.
    return static_cast<std::uint16_t>(optionItems::leadingNumber(spinText(id)));
  };

  s.advancedCOMPort = checked(c::advancedCOMPort);
  // The port and the device name are both stored, whichever of the two is visible, so switching
  // the mode does not lose the other.
  s.comPort = optionItems::comPortOf(spinText(c::comPort));
  s.advancedCOMPortName =
      textOf(*control<QLineEdit>(c::advancedCOMPortName), s.advancedCOMPortName);
  s.baudRate = static_cast<std::int32_t>(optionItems::leadingNumber(spinText(c::baudRate)));
  const QString buffers = control<QComboBox>(c::extendedBuffer)->currentText();
  // The stored code depends on the exact wording of the item, and a text not named here becomes 2.
  // Rewording an item in the list means changing the comparison too; the same goes for the retry,
  // DTR and RTS choices below.
  s.extendedBuffer = buffers == "auto-detect" ? 0 : buffers == "enable buffers" ? 1 : 2;
  s.timeout = number(c::timeout);
  s.pauseBetweenCommands = number(c::pauseBetweenCommands);
  s.pauseAfterBaudChange = number(c::pauseAfterBaudChange);
  s.retryPartialTransfers = spinText(c::retryPartialTransfers) == "enabled" ? 1 : 0;

  s.ignoreMemoryCard = checked(c::ignoreMemoryCard);
  s.convertKDGtoJPG = checked(c::convertKDGtoJPG);
  s.useRawPath = checked(c::useRawPath);
  s.rememberNumbering = checked(c::rememberNumbering);
  const int numbering = control<NumericSpinButton>(c::numberingResumesAt)->acceptedValue();
  // Filled with 100 and left alone while the connection thread moves the setting to 105, the
  // number equals the shown one and 105 is no longer the filled one, so 105 stays. If the user
  // enters 200, 200 is stored. If the setting has not moved, the field's number is stored, which
  // also replaces one that could not be shown.
  if (numbering != shownNumbering_ || s.numberingResumesAt == filledNumbering_) {
    s.numberingResumesAt = numbering;
  }
  s.alternateStartup = checked(c::alternateStartup);
  s.keepThumbnails = checked(c::keepThumbnails);
  s.ignoreBREAK = checked(c::ignoreBREAK);

  const QString dtr = spinText(c::controlModeDTR);
  s.controlModeDTR = dtr == "disable" ? 0 : dtr == "enable" ? 1 : 2;
  const QString rts = spinText(c::controlModeRTS);
  s.controlModeRTS = rts == "disable" ? 0 : rts == "enable" ? 1 : rts == "handshake" ? 2 : 3;
  for (const auto& box : settingControls::serialLineBoxes()) s.*box.setting = checked(box.id);

  const QString directory = control<QLineEdit>(c::directory)->text();
  // Compared as decoded text, as in textOf(), so an untouched directory keeps its bytes. The
  // result tells accept() whether the program has to enter the new folder.
  const bool directoryChanged = directory != qText(s.directory);
  if (directoryChanged) s.directory = directory.toStdString();
  s.deleteFailedTransfers = checked(c::deleteFailedTransfers);
  for (const auto& box : settingControls::preferencesBoxes()) s.*box.setting = checked(box.id);

  for (const ScriptGroup& group : scriptGroups()) {
    s.*group.enabled = checked(group.enableBox);
    s.*group.foreground = checked(group.foregroundBox);
    s.*group.commandLine = textOf(*control<QLineEdit>(group.commandField), s.*group.commandLine);
  }
  return directoryChanged;
}

void OptionsWindow::showHelp() {
  if (!helpDocument_ || !helpButton->isEnabled()) return;
  int panel = c::extendedPanel;
  // The focus may sit on an inner part of a composite control, so the search climbs the parents
  // until one has an id. It stops at this window; with no match, as on the tabs, the extended
  // panel is shown. An id of 0 means no match.
  for (QWidget* focus = QApplication::focusWidget(); focus; focus = focus->parentWidget()) {
    int id = 0;
    if (focus == okButton) id = c::okButton;
    if (focus == cancelButton) id = c::cancelButton;
    if (focus == helpButton) id = c::helpButton;
    for (const auto& [controlId, widget] : controls_) {
      if (widget == focus) id = controlId;
    }
    if (id != 0) {
      panel = optionsPages::helpPanel(id).value_or(c::extendedPanel);
      break;
    }
    if (focus == this) break;
  }
  // Created on first use and then kept, with this window as parent, so it goes when this one does.
  if (!helpWindow) helpWindow = new HelpWindow(*helpDocument_, this);
  // A help window that is already open stays where the user put it; it is placed afresh when it
  // was hidden.
  if (!helpWindow->isVisible()) placeHelp();
  helpWindow->showPanel(panel);
}

void OptionsWindow::placeHelp() {
  QRect buttons;
  for (const QPushButton* button : {okButton, cancelButton, helpButton}) {
    // United in screen coordinates, to match frameGeometry(). The empty rectangle at the start
    // adds nothing to the union.
    buttons |= QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
  }
  const QScreen* shown = screen();
  const QRect frame = frameGeometry();
  const QRect place =
      HelpWindow::placement(frame, buttons, shown ? shown->availableGeometry() : frame);
  // The help's frame is decorated as this one is.
  const QRect client = geometry();
  // placement() gives the outer frame, but setGeometry() takes the inside. With this window's
  // frame at left 100 and its inside at 104, the help's left edge moves in by 4; the other edges
  // are adjusted the same way.
  helpWindow->setGeometry(place.adjusted(client.left() - frame.left(), client.top() - frame.top(),
                                         client.right() - frame.right(),
                                         client.bottom() - frame.bottom()));
}

namespace {

// Ctrl+PgDn and Ctrl+Tab turn to the next page, Ctrl+PgUp and Ctrl+Shift+Tab
// to the one before: 1, -1, or 0 for any other key.
int pageStep(const QKeyEvent& key) {
  // Ctrl with Alt is left to others. Shift needs no test, because Qt reports Shift+Tab as
  // Key_Backtab.
  if (!(key.modifiers() & Qt::ControlModifier) || (key.modifiers() & Qt::AltModifier)) return 0;
  switch (key.key()) {
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
      return 1;
    case Qt::Key_PageUp:
    case Qt::Key_Backtab:
      return -1;
    default:
      return 0;
  }
}

}  // namespace

void OptionsWindow::turnPage(int step) {
  // An open drop-down list is closed first, since it would stay over the new page and hold the
  // keyboard.
  for (QComboBox* box : findChildren<QComboBox*>()) {
    if (box->view()->isVisible()) box->hidePopup();
  }
  const int pages = notebook->count();
  // Adding the page count keeps the sum from going negative, as C++'s remainder would then be too.
  // With six pages, index 0 and step -1 give 5, and index 5 and step 1 give 0.
  notebook->setCurrentIndex((notebook->currentIndex() + step + pages) % pages);
  notebook->tabBar()->setFocus(Qt::TabFocusReason);
}

// Returning true keeps a page key from the control. Losing the focus is merely observed: the event
// goes on, so the field still does its own work for it.
bool OptionsWindow::eventFilter(QObject* watched, QEvent* event) {
  // Before the control sees the key: a list or a spin button would take
  // Ctrl+PgDn for a value of its own.
  if (event->type() == QEvent::KeyPress) {
    if (const int step = pageStep(*static_cast<QKeyEvent*>(event)); step != 0) {
      turnPage(step);
      return true;
    }
  }
  if (event->type() == QEvent::FocusOut) {
    if (watched == control(c::directory)) lostFocus(c::directory);
    for (const ScriptGroup& group : scriptGroups()) {
      if (watched == control(group.commandField)) lostFocus(group.commandField);
    }
  }
  return QDialog::eventFilter(watched, event);
}
