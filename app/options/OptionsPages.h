#pragma once

#include <optional>
#include <span>

// The six pages of the options notebook as tables: each control with its
// id, kind, text, place and look, the group boxes around them, the fly-over
// texts (the string table) and the help panels (the help subtable).
//
// Places are dialog units of the page, as the templates give them: origin at
// the bottom left of the page, y upwards; an x unit is a quarter of the page
// font's average character width, a y unit an eighth of its height. A
// combination box's place includes its drop-down list; its field is the top
// 12 units of it. "~" marks a mnemonic.
namespace optionsPages {

struct Place {
  int x;
  int y;
  int width;
  int height;
};

enum class Kind {
  label,           // no id
  staticText,      // a text with an id, which the rules show, hide or enable
  comboBox,        // a drop-down list the user cannot type into
  plainCheckBox,   // a click does not toggle it; the rules do
  autoCheckBox,    // toggles itself when clicked
  textSpinButton,  // steps through texts, cannot be typed into
  numericSpinButton,
  entryField,
  pushButton,
};

// How a control looks, beyond the page's font and colours.
enum Look : unsigned {
  plain = 0,
  hiddenAtFirst = 1u << 0,
  alignRight = 1u << 1,
  centred = 1u << 2,
  redText = 1u << 3,     // RGB 204, 0, 0
  brightRed = 1u << 4,   // RGB 255, 0, 0
  warning = 1u << 5,     // white on RGB 255, 0, 0
  smallFont = 1u << 6,   // 8 points instead of 10
  whiteField = 1u << 7,  // white background
  greyField = 1u << 8,   // the page's grey background
};

struct Control {
  int id;  // 0 for a label
  Kind kind;
  const char* text;
  Place place;
  unsigned look;
};

struct Box {
  const char* title;  // none for an untitled box
  Place place;
};

struct Page {
  const char* tab;
  int dialog;
  Place size;
  std::span<const Box> boxes;
  std::span<const Control> controls;
};

// In notebook order: "Connection", "Camera", "Serial Line", "Transfer",
// "Preferences", "Scripts".
std::span<const Page> pages();

// The fly-over text of a control or button; none for those without one.
const char* flyOverText(int id);
// The help panel of a control or button; none for those without one (the
// window's extended panel stands in for them).
std::optional<int> helpPanel(int id);

}  // namespace optionsPages
