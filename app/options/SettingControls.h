#pragma once

#include <span>
#include <string>

#include "settings/ConnectionSettings.h"

// Which controls of the options pages edit which settings, where a table
// serves better than a line each: the check boxes that edit a flag as they
// are, and the three controls of each script event.
namespace settingControls {

struct CheckBox {
  int id;
  int ConnectionSettings::*setting;
};

// The six boxes of the "Serial Line" page, in page order.
std::span<const CheckBox> serialLineBoxes();
// The eight boxes of the "Preferences" page, in page order.
std::span<const CheckBox> preferencesBoxes();

struct ScriptGroup {
  int enableBox;
  int foregroundBox;
  int commandField;
  int ConnectionSettings::*enabled;
  int ConnectionSettings::*foreground;
  std::string ConnectionSettings::*commandLine;
};

// The five events in page order.
std::span<const ScriptGroup> scriptGroups();
// The group of an enable box, or none.
const ScriptGroup* scriptGroupOf(int enableBox);

}  // namespace settingControls
