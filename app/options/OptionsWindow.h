#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/options/OptionsHost.h"

class ConnectionSettings;
class HelpWindow;
class QLabel;
class QPushButton;
class QTabWidget;

// The options notebook: six pages of controls over the program's settings,
// and OK, Cancel and Help. At most one exists; the host keeps it until it
// closes, and it deletes itself once closed.
//
// Thread 1 only. It is filled and shown by fillPages(), posted by the
// constructor, so it is never seen half-filled. OK (or the title bar's
// close) writes the controls into the settings in one change, which the
// connection thread takes at the start of its next request.
class OptionsWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* application = "Options Window";

  // Builds the window, owned by owner, invisible, and posts its filling.
  OptionsWindow(OptionsHost host, QWidget* owner);
  ~OptionsWindow() override;

  // Loads the help file, fills the controls from the settings, places the
  // window, selects the camera type and shows the window.
  void fillPages();
  // OK (1262), Cancel (1263) and the serial line's reset (1299); true when
  // the command counts as handled.
  bool command(int id);
  // The title bar's close: accepts as OK does.
  bool systemCommand();
  // OK (also Enter): the window's place, the camera type, the other
  // controls, then what Cancel does.
  void accept() override;
  // Cancel (also Esc): the main window forgets this window, which closes.
  void reject() override;

  // The rules that keep the pages consistent (they change controls only).
  // A click on a watched check box, or a selection in the camera list.
  bool selected(int id);
  // The camera-type rule.
  bool enter(int id);
  void resetSerialLine();
  // A change of the directory's text.
  bool edit(int id);
  // The directory field or a script's command field lost the focus.
  bool lostFocus(int id);
  // Shows or hides the directory's warning and hint for its text.
  void checkDirectory();

  // F1 and Help: the help panel of the control that has the focus.
  void showHelp();

  // A control by its id, or none.
  QWidget* control(int id) const;
  template <class T>
  T* control(int id) const {
    return qobject_cast<T*>(control(id));
  }

  QTabWidget* notebook = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* helpButton = nullptr;
  HelpWindow* helpWindow = nullptr;
  // Set once the window is filled and shown: the camera-type rule resets the
  // serial line only for a type the user chooses.
  bool pagesFilled = false;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // No maximised state: a window manager that offers maximise for every
  // window that can be resized is turned down.
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Ctrl+PgDn and its kin: the next (1) or the previous (-1) page, the
  // focus on the tabs; no control sees the key.
  void turnPage(int step);
  void loadHelp();
  // The help window beside this one, clear of the buttons.
  void placeHelp();
  void fillControls();
  void placeWindow();
  void selectCameraType();
  // The main window forgets this window, which closes.
  void finish();
  // Writes every control but the camera type into settings; true when the
  // directory changed.
  bool readBack(ConnectionSettings& settings);
  std::uint16_t chosenCameraType() const;
  // Shows the port spin button or the device-name field.
  void showPortField(bool advanced);
  void enableScriptGroup(int enableBox, bool enabled);
  // A stored value that no item shows: the item shown instead, logged.
  void noItem(const char* key, std::int64_t value, const QString& shown);
  // Thread 1 reads the settings in place; it is their only writer.
  const ConnectionSettings& settings() const;

  OptionsHost host_;
  std::map<int, QWidget*> controls_;
  std::map<int, QLabel*> labels_;
  std::optional<QString> helpDocument_;
  // The picture numbering when filled, and as shown then: the connection
  // thread moves the setting on while the window is open, and OK keeps that
  // unless the user changed the number.
  std::int32_t filledNumbering_ = 0;
  int shownNumbering_ = 0;
  bool closing_ = false;
};
