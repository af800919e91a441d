#include "app/MenuTable.h"

namespace menuTable {

namespace {

constexpr Item itemTable[] = {
    {0, 0, "~Camera", nullptr},
    {1, 1050, "~Connect", "F2"},
    {1, 1051, "~Disconnect", "F3"},
    {1, 0, nullptr, nullptr},
    {1, 1057, "~Retrieve thumbnail ", nullptr},
    {2, 1058, "~Colour", "F5"},
    {2, 1059, "~Grayscale", "F6"},
    {1, 1052, "~Transfer", "F4"},
    {1, 1060, "~Select", nullptr},
    {2, 1061, "~All", "Alt+A"},
    {2, 1062, "~None", "Alt+N"},
    {2, 1063, "~Toggle", "Alt+T"},
    {1, 1064, "D~elete", "Del"},
    {1, 0, nullptr, nullptr},
    {1, 1065, "~Purge items", "Alt+P"},
    {0, 0, "~Settings", nullptr},
    {1, 1053, "~Options", "Alt+O"},
    {1, 1054, "Sa~ve options", "Alt+V"},
    {0, 0, "~Help", nullptr},
    {1, 1055, "~Debug window", "F11"},
    {1, 1056, "~About", "F12"},
};

constexpr Cascade cascadeTable[] = {{1057, 1058}, {1060, 1061}};

// 22 entries: a letter with Alt works in upper and lower case.
constexpr Accelerator acceleratorTable[] = {
    {"F2", 1050},          {"F3", 1051},    {"F4", 1052},          {"F5", 1058},
    {"F6", 1059},          {"F11", 1055},   {"F12", 1056},         {"Del", 1064},
    {"Backtab", 1067},     {"Tab", 1067},   {"Alt+Shift+A", 1061}, {"Alt+A", 1061},
    {"Alt+Shift+N", 1062}, {"Alt+N", 1062}, {"Alt+Shift+T", 1063}, {"Alt+T", 1063},
    {"Alt+Shift+P", 1065}, {"Alt+P", 1065}, {"Alt+Shift+O", 1053}, {"Alt+O", 1053},
    {"Alt+Shift+V", 1054}, {"Alt+V", 1054},
};

constexpr Item overSelectedRecordTable[] = {
    {1, 1052, "~Transfer Image", "F4"},
    {1, 1058, "~Colour Thumbnail", "F5"},
    {1, 1059, "~Grayscale Thumbnail", "F6"},
};

constexpr Item connectedTable[] = {
    {1, 1061, "Select ~All", "Alt+A"},
    {1, 1062, "Select ~None", "Alt+N"},
    {1, 1063, "Select ~Toggle", "Alt+T"},
};

constexpr Item notConnectedTable[] = {
    {1, 1050, "~Connect", "F2"},
    {1, 0, nullptr, nullptr},
    {1, 1053, "~Options", "Alt+O"},
    {1, 1054, "~Save Options", "Alt+V"},
};

}  // namespace

std::span<const Item> items() { return itemTable; }
std::span<const Cascade> cascades() { return cascadeTable; }
std::span<const Accelerator> accelerators() { return acceleratorTable; }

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

QString label(const char* text, const char* accelerator) {
  QString shown = QString(text).replace('~', '&');
  if (accelerator) shown += '\t' + QString(accelerator);
  return shown;
}

}  // namespace menuTable
