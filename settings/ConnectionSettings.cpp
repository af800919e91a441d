/*
 * Moves the settings between memory and the profile through one table that pairs each key name
 * with a pointer to its member, so loading and saving share the same names and types. The
 * constructor walks the table in slices, each behind a gate key, and leaves a slice whose gate is
 * absent at its defaults. save() ignores the gates and writes the whole table as one batch. The
 * slices address the table by position, so table and slices must change together.
 */
#include "settings/ConnectionSettings.h"

#include <span>
#include <variant>

namespace {

using Field = std::variant<std::uint16_t ConnectionSettings::*, std::int16_t ConnectionSettings::*,
                           std::int32_t ConnectionSettings::*, std::string ConnectionSettings::*>;

// The alternative held in field carries the member's type, and std::visit uses it to pick text or
// integer access. A member of a type outside the variant cannot be listed.
struct Key {
  const char* name;
  Field field;
};

using S = ConnectionSettings;

// Every saved key, in the read and save order.
const Key keys[] = {
    {"COM Port", &S::comPort},
    {"BAUD Rate", &S::baudRate},
    {"Directory", &S::directory},
    {"Delete After Transfer", &S::deleteAfterTransfer},
    {"Overwrite Duplicates", &S::overwriteDuplicates},
    {"Automatically Connect", &S::automaticallyConnect},
    {"Timeout", &S::timeout},
    {"Extended Buffer", &S::extendedBuffer},
    {"Camera Type", &S::cameraType},
    {"Alternate Startup", &S::alternateStartup},
    {"Pause Between Commands", &S::pauseBetweenCommands},
    {"Convert KDG to JPG", &S::convertKDGtoJPG},
    {"Keep Thumbnails", &S::keepThumbnails},
    {"Delete Failed Transfers", &S::deleteFailedTransfers},
    {"Auto Download Thumbnails", &S::autoDownloadThumbnails},
    {"Auto Download 4-bit Thumbnails", &S::autoDownload4bitThumbnails},
    {"Auto Download 24-bit Thumbnails", &S::autoDownload24bitThumbnails},
    {"Auto Transfer Images", &S::autoTransferImages},
    {"Advanced COM Port", &S::advancedCOMPort},
    {"Advanced COM Port Name", &S::advancedCOMPortName},
    {"Script After Connecting", &S::scriptAfterConnecting},
    {"Script After Connecting Name", &S::scriptAfterConnectingName},
    {"Script After Transfer", &S::scriptAfterTransfer},
    {"Script After Transfer Name", &S::scriptAfterTransferName},
    {"Script After Delete", &S::scriptAfterDelete},
    {"Script After Delete Name", &S::scriptAfterDeleteName},
    {"Script No More Images", &S::scriptNoMoreImages},
    {"Script No More Images Name", &S::scriptNoMoreImagesName},
    {"Script Disconnect", &S::scriptDisconnect},
    {"Script Disconnect Name", &S::scriptDisconnectName},
    {"Ignore Memory Card", &S::ignoreMemoryCard},
    {"Control Mode DTR", &S::controlModeDTR},
    {"Control Mode RTS", &S::controlModeRTS},
    {"Enable CTS", &S::enableCTS},
    {"Enable DSR", &S::enableDSR},
    {"Enable DCD", &S::enableDCD},
    {"Input DSR", &S::inputDSR},
    {"Transmit Flow Control", &S::transmitFlowControl},
    {"Receive Flow Control", &S::receiveFlowControl},
    {"Retry Partial Transfers", &S::retryPartialTransfers},
    {"Pause After Baud Change", &S::pauseAfterBaudChange},
    {"Use Raw Path", &S::useRawPath},
    {"Use Highest Priority", &S::useHighestPriority},
    {"Queue Size Increase", &S::queueSizeIncrease},
    {"Script After Connecting Fg", &S::scriptAfterConnectingFg},
    {"Script After Transfer Fg", &S::scriptAfterTransferFg},
    {"Script After Delete Fg", &S::scriptAfterDeleteFg},
    {"Script No More Images Fg", &S::scriptNoMoreImagesFg},
    {"Script Disconnect Fg", &S::scriptDisconnectFg},
    {"Remember Numbering", &S::rememberNumbering},
    {"Numbering Resumes At", &S::numberingResumesAt},
    {"Ignore BREAK", &S::ignoreBREAK},
};
// The groups below count on row positions. This catches a row added or removed without a look at
// them, but not two rows swapped.
static_assert(std::size(keys) == 52);

// Each group is read only when its gate key exists; older profiles lack the
// later groups.
struct Group {
  // The key looked up in the profile; first and count then select rows of keys.
  const char* gate;
  std::size_t first;
  std::size_t count;
};

// The slices join without gaps: 11 + 7 gives the next first, 18, and the last ends at 51 + 1 = 52.
// A gate need not be the first row of its slice: "Keep Thumbnails" also decides whether row 11,
// "Convert KDG to JPG", is read.
constexpr Group groups[] = {
    {"COM Port", 0, 9},
    {"Alternate Startup", 9, 1},
    {"Pause Between Commands", 10, 1},
    {"Keep Thumbnails", 11, 7},
    {"Advanced COM Port", 18, 2},
    {"Script After Connecting", 20, 10},
    {"Ignore Memory Card", 30, 1},
    {"Control Mode DTR", 31, 8},
    {"Retry Partial Transfers", 39, 2},
    {"Use Raw Path", 41, 2},
    {"Queue Size Increase", 43, 1},
    {"Script After Connecting Fg", 44, 5},
    {"Remember Numbering", 49, 1},
    {"Numbering Resumes At", 50, 1},
    {"Ignore BREAK", 51, 1},
};

}  // namespace

ConnectionSettings::ConnectionSettings(const platform::Profile& from) : profile(from) {
  // With no such application in the profile every field keeps its default from the class.
  if (!from.containsApplication(application)) return;
  for (const Group& group : groups) {
    if (!from.containsKey(application, group.gate)) continue;
    for (const Key& key : std::span(keys).subspan(group.first, group.count)) {
      std::visit(
          [&](auto member) {
            using T = std::remove_reference_t<decltype(this->*member)>;
            // Decided at compile time for each member type, since neither assignment would compile
            // for the other kind.
            if constexpr (std::is_same_v<T, std::string>) {
              this->*member = from.text(application, key.name);
            } else {
              // 16-bit fields keep the low 16 bits of the stored value.
              this->*member = static_cast<T>(from.integer(application, key.name));
            }
          },
          key.field);
      // Values of 1 to 30 come from profiles that kept this in seconds.
      if (key.field == Field(&S::pauseBetweenCommands) && pauseBetweenCommands >= 1 &&
          pauseBetweenCommands <= 30) {
        // A stored 3 becomes 3000, and the largest, 30, becomes 30000, which still fits 16 bits. 0
        // and values from 31 up stay as they are, so a converted value that was saved is not
        // multiplied again.
        pauseBetweenCommands *= 1000;
      }
    }
  }
}

// Since every gate key is itself a row, a profile saved here passes all the gates at the next
// load.
void ConnectionSettings::save() {
  platform::Profile::Batch batch(profile);
  for (const Key& key : keys) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(this->*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            profile.setText(application, key.name, this->*member);
          } else {
            // Unsigned fields are zero-extended, signed ones sign-extended.
            profile.setInteger(application, key.name, static_cast<std::int32_t>(this->*member));
          }
        },
        key.field);
  }
  // Reached only when every row has been set; an exception on the way leaves the batch without its
  // commit.
  batch.commit();
}
