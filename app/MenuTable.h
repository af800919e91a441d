#pragma once

#include <QString>
#include <span>
#include <string>

// The menu bar and the accelerator table of the main window.
namespace menuTable {

// The command ids of the menu items, accelerators and the queue button.
enum Command : int {
  queueButton = 1008,
  connect = 1050,
  disconnect = 1051,
  transfer = 1052,
  options = 1053,
  saveOptions = 1054,
  debugWindow = 1055,
  about = 1056,
  retrieveThumbnail = 1057,
  colourThumbnail = 1058,
  grayscaleThumbnail = 1059,
  select = 1060,
  selectAll = 1061,
  selectNone = 1062,
  selectToggle = 1063,
  deleteImages = 1064,
  purgeItems = 1065,
  nextWindow = 1067,
};

// One line of the menu bar. Level 0 is a submenu of the bar, level 1 an
// entry of it, level 2 an entry of a cascade; an entry followed by deeper
// ones is a cascade. Id 0 with no label is a separator. "~" marks the
// mnemonic; the accelerator text follows a tab in the shown label.
struct Item {
  int level;
  int id;
  const char* label;
  const char* accelerator;
};

// Conditional cascades: choosing the cascade runs its default entry.
struct Cascade {
  int id;
  int defaultItem;
};

struct Accelerator {
  const char* keys;  // a QKeySequence text
  int command;
};

// The container's pop-up menu in its three situations (level and id as in
// the menu bar; one level only).
enum class PopUp {
  overSelectedRecord,  // connected, the pointer over a selected record
  connected,           // connected, the pointer elsewhere
  notConnected,
};

std::span<const Item> items();
std::span<const Cascade> cascades();
std::span<const Accelerator> accelerators();
std::span<const Item> popUpItems(PopUp situation);
// The menu bar's entry with this id; it must be one.
const Item& item(int id);

// The label as a menu shows it: "~" becomes the mnemonic, suffix follows the
// text, and the accelerator text follows a tab.
QString label(const char* text, const char* accelerator, const std::string& suffix = {});

}  // namespace menuTable
