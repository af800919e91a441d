/*
 * Keeps every menu and key binding as constant tables and hands them out as spans over static
 * storage, so callers copy nothing and the spans stay valid for the whole run. Command ids tie the
 * tables together: a cascade, an accelerator or a pop-up line refers to a menu bar entry by its id
 * alone. The key text in an Item is for display, while acceleratorTable lists the keys with their
 * commands, so a changed key has to be changed in both.
 */
#include "app/MenuTable.h"

#include <stdexcept>

namespace menuTable {

namespace {

// Row order carries the tree: an entry belongs to the nearest earlier row of a lower level, so
// colourThumbnail at level 2 falls under retrieveThumbnail.
constexpr Item itemTable[] = {
    {0, 0, "~Camera", nullptr},
    {1, connect, "~Connect", "F2"},
    {1, disconnect, "~Disconnect", "F3"},
    {1, 0, nullptr, nullptr},
    {1, retrieveThumbnail, "~Retrieve thumbnail ", nullptr},
    {2, colourThumbnail, "~Colour", "F5"},
    {2, grayscaleThumbnail, "~Grayscale", "F6"},
    {1, transfer, "~Transfer", "F4"},
    {1, select, "~Select", nullptr},
    {2, selectAll, "~All", "Alt+A"},
    {2, selectNone, "~None", "Alt+N"},
    {2, selectToggle, "~Toggle", "Alt+T"},
    {1, deleteImages, "D~elete", "Del"},
    {1, 0, nullptr, nullptr},
    {1, purgeItems, "~Purge items", "Alt+P"},
    {0, 0, "~Settings", nullptr},
    {1, options, "~Options", "Alt+O"},
    {1, saveOptions, "Sa~ve options", "Alt+V"},
    {0, 0, "~Help", nullptr},
    {1, debugWindow, "~Debug window", "F11"},
    {1, about, "~About", "F12"},
};

constexpr Cascade cascadeTable[] = {{retrieveThumbnail, colourThumbnail}, {select, selectAll}};

// 22 entries: a letter with Alt works in upper and lower case.
constexpr Accelerator acceleratorTable[] = {
    {"F2", connect},
    {"F3", disconnect},
    {"F4", transfer},
    {"F5", colourThumbnail},
    {"F6", grayscaleThumbnail},
    {"F11", debugWindow},
    {"F12", about},
    {"Del", deleteImages},
    {"Backtab", nextWindow},
    {"Tab", nextWindow},
    {"Alt+Shift+A", selectAll},
    {"Alt+A", selectAll},
    {"Alt+Shift+N", selectNone},
    {"Alt+N", selectNone},
    {"Alt+Shift+T", selectToggle},
    {"Alt+T", selectToggle},
    {"Alt+Shift+P", purgeItems},
    {"Alt+P", purgeItems},
    {"Alt+Shift+O", options},
    {"Alt+O", options},
    {"Alt+Shift+V", saveOptions},
    {"Alt+V", saveOptions},
};

constexpr Item overSelectedRecordTable[] = {
    {1, transfer, "~Transfer Image", "F4"},
    {1, colourThumbnail, "~Colour Thumbnail", "F5"},
    {1, grayscaleThumbnail, "~Grayscale Thumbnail", "F6"},
};

constexpr Item connectedTable[] = {
    {1, selectAll, "Select ~All", "Alt+A"},
    {1, selectNone, "Select ~None", "Alt+N"},
    {1, selectToggle, "Select ~Toggle", "Alt+T"},
};

constexpr Item notConnectedTable[] = {
    {1, connect, "~Connect", "F2"},
    {1, 0, nullptr, nullptr},
    {1, options, "~Options", "Alt+O"},
    {1, saveOptions, "~Save Options", "Alt+V"},
};

}  // namespace

std::span<const Item> items() { return itemTable; }
std::span<const Cascade> cascades() { return cascadeTable; }
std::span<const Accelerator> accelerators() { return acceleratorTable; }

// With no default label, a compiler can warn about a new enumerator that has no case; the return
// at the end covers notConnected.
std::span<const Item> popUpItems(PopUp situation) {
  switch (situation) {
    case PopUp::overSelectedRecord:
      return overSelectedRecordTable;
    case PopUp::connected:
      return connectedTable;
    case PopUp::notConnected:
      break;
  }
  return notConnectedTable;
}

const Item& item(int id) {
  for (const Item& entry : itemTable) {
    // Skips separators, so the label returned is never null. The submenu headings share id 0, and
    // item(0) gives the first, "~Camera"; nextWindow has an accelerator but no row here, so it
    // throws.
    if (entry.id == id && entry.label) return entry;
  }
  throw std::out_of_range("no menu item " + std::to_string(id));
}

QString label(const char* text, const char* accelerator, const std::string& suffix) {
  // "~Connect" with "F2" becomes "&Connect", a tab and "F2". The suffix is added after the
  // replacement, so a "~" in it stays as it is.
  QString shown = QString(text).replace('~', '&') + QString::fromStdString(suffix);
  if (accelerator) shown += '\t' + QString(accelerator);
  return shown;
}

}  // namespace menuTable
