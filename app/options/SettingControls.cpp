/*
 * Ties control ids to members of ConnectionSettings through pointers to members, so that code with
 * a settings object reaches the value behind a control as settings.*entry.setting. The tables are
 * constant and live as long as the program, so the spans and pointers handed out stay valid and
 * need no freeing.
 */
#include "app/options/SettingControls.h"

#include "app/options/OptionsCanvas.h"

namespace settingControls {

namespace {

namespace c = optionsCanvas;
using S = ConnectionSettings;

// Each id must stand beside its own setting: the members share one type, so a swapped pair would
// still compile.
constexpr CheckBox serialLineTable[] = {
    {c::enableCTS, &S::enableCTS},
    {c::enableDSR, &S::enableDSR},
    {c::enableDCD, &S::enableDCD},
    {c::inputDSR, &S::inputDSR},
    {c::transmitFlowControl, &S::transmitFlowControl},
    {c::receiveFlowControl, &S::receiveFlowControl},
};

constexpr CheckBox preferencesTable[] = {
    {c::useHighestPriority, &S::useHighestPriority},
    {c::automaticallyConnect, &S::automaticallyConnect},
    {c::autoDownloadThumbnails, &S::autoDownloadThumbnails},
    {c::autoDownload4bitThumbnails, &S::autoDownload4bitThumbnails},
    {c::autoDownload24bitThumbnails, &S::autoDownload24bitThumbnails},
    {c::autoTransferImages, &S::autoTransferImages},
    {c::overwriteDuplicates, &S::overwriteDuplicates},
    {c::deleteAfterTransfer, &S::deleteAfterTransfer},
};

// Filled by position: the three ids first, then the enabled, foreground and command line members
// in the same order.
constexpr ScriptGroup scriptTable[] = {
    {c::scriptAfterConnecting, c::scriptAfterConnectingFg, c::scriptAfterConnectingName,
     &S::scriptAfterConnecting, &S::scriptAfterConnectingFg, &S::scriptAfterConnectingName},
    {c::scriptAfterTransfer, c::scriptAfterTransferFg, c::scriptAfterTransferName,
     &S::scriptAfterTransfer, &S::scriptAfterTransferFg, &S::scriptAfterTransferName},
    {c::scriptAfterDelete, c::scriptAfterDeleteFg, c::scriptAfterDeleteName, &S::scriptAfterDelete,
     &S::scriptAfterDeleteFg, &S::scriptAfterDeleteName},
    {c::scriptNoMoreImages, c::scriptNoMoreImagesFg, c::scriptNoMoreImagesName,
     &S::scriptNoMoreImages, &S::scriptNoMoreImagesFg, &S::scriptNoMoreImagesName},
    {c::scriptDisconnect, c::scriptDisconnectFg, c::scriptDisconnectName, &S::scriptDisconnect,
     &S::scriptDisconnectFg, &S::scriptDisconnectName},
};

}  // namespace

// The span takes its length from the array, so a row added to the table needs no count changed.
std::span<const CheckBox> serialLineBoxes() { return serialLineTable; }
std::span<const CheckBox> preferencesBoxes() { return preferencesTable; }
std::span<const ScriptGroup> scriptGroups() { return scriptTable; }

// Compares enable boxes only: the id of a foreground box or command field gives nullptr, as an
// unknown id does.
const ScriptGroup* scriptGroupOf(int enableBox) {
  for (const ScriptGroup& group : scriptTable) {
    if (group.enableBox == enableBox) return &group;
  }
  return nullptr;
}

}  // namespace settingControls
