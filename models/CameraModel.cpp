/*
 * Holds one constant row for each camera model on offer and looks rows up by number and by name.
 * The rows are put together from shared pieces (packet sizes, capabilities, log lines), so models
 * of one family differ only in name. A row's position is its camera type: cameraModel goes from
 * the number to the row, cameraTypeNamed from the name back to the number.
 */
#include "models/CameraModel.h"

#include <algorithm>
#include <array>

namespace {

// DC25 and DC120 packets carry no control byte; the DC240/DC280 have no
// 1026-byte packets.
constexpr std::array<std::size_t, 4> noControlByte{17, 257, 513, 1025};
// Each size is one more than its counterpart above, for the leading control byte: 1026 is 1
// control byte, 1024 data bytes and 1 checksum byte.
constexpr std::array<std::size_t, 4> dc210Packets{18, 258, 514, 1026};
constexpr std::array<std::size_t, 3> dc240Packets{18, 258, 514};

// With no sizes, allows returns false for every packet size.
constexpr ReplyPackets none{{}, false, 0};
// The spans refer to the arrays above without copying them, so those arrays must keep static
// storage.
constexpr ReplyPackets dc25{noControlByte, false, 1025};
constexpr ReplyPackets dc120{noControlByte, false, 513};
constexpr ReplyPackets dc210{dc210Packets, true, 514};
constexpr ReplyPackets dc240{dc240Packets, true, 514};

constexpr const char* projectOText = "-> selected camera type is \"Project 'O'\"";
constexpr const char* digitaText = "-> selected camera type is \"Digita\"";

//                                     grey   colour delete card   memory
constexpr CameraCapabilities projectOCan{false, true, true, false, true};
constexpr CameraCapabilities digitaCan{false, true, true, true, false};
constexpr CameraCapabilities dc25Can{false, true, false, true, true};
constexpr CameraCapabilities dc120Can{false, false, false, true, true};
constexpr CameraCapabilities dc210Can{true, true, true, true, false};
constexpr CameraCapabilities dc240Can{false, true, true, true, false};

constexpr CameraFamily projectO = CameraFamily::projectO;
constexpr CameraFamily digita = CameraFamily::digita;

// Moving or inserting a row changes what existing camera type numbers mean, defaultCameraType
// included: 6, counted from 0, is the Kodak DC210. Too many rows do not compile, but too few do,
// and leave empty rows at the end.
constexpr std::array<CameraModel, cameraModelCount> models{{
    {"Agfa ePhoto", projectOText, projectO, projectOCan, none},
    {"Digita", digitaText, digita, digitaCan, none},
    {"Epson PhotoPC", projectOText, projectO, projectOCan, none},
    {"Kodak DC25", "-> selected camera type is DC25", CameraFamily::kodakDC25, dc25Can, dc25},
    {"Kodak DC120", "-> selected camera type is DC120", CameraFamily::kodakDC120, dc120Can, dc120},
    {"Kodak DC200", "-> selected camera type is DC200/DC210/DC215", CameraFamily::kodakDC210,
     dc210Can, dc210},
    {"Kodak DC210", "-> selected camera type is DC200/DC210/DC215", CameraFamily::kodakDC210,
     dc210Can, dc210},
    {"Kodak DC215", "-> selected camera type is DC200/DC210/DC215", CameraFamily::kodakDC210,
     dc210Can, dc210},
    {"Kodak DC220", digitaText, digita, digitaCan, none},
    {"Kodak DC240", "-> selected camera type is DC240/DC280", CameraFamily::kodakDC240, dc240Can,
     dc240},
    {"Kodak DC260", digitaText, digita, digitaCan, none},
    {"Kodak DC265", digitaText, digita, digitaCan, none},
    {"Kodak DC280", "-> selected camera type is DC240/DC280", CameraFamily::kodakDC240, dc240Can,
     dc240},
    {"Minolta Dimage", digitaText, digita, digitaCan, none},
    {"Nikon CoolPix", projectOText, projectO, projectOCan, none},
    {"Olympus", projectOText, projectO, projectOCan, none},
    {"Sanyo VPC/DSC", projectOText, projectO, projectOCan, none},
    {"Sierra SD640", projectOText, projectO, projectOCan, none},
    {"Toshiba PDR-2", projectOText, projectO, projectOCan, none},
}};

}  // namespace

bool ReplyPackets::allows(std::size_t packetSize) const {
  return std::find(sizes.begin(), sizes.end(), packetSize) != sizes.end();
}

std::span<const CameraModel> cameraModels() { return models; }

// The row is static data, so the pointer stays valid for the whole run. Types from 19 up give
// null.
const CameraModel* cameraModel(std::uint32_t cameraType) {
  return cameraType < models.size() ? &models[cameraType] : nullptr;
}

// The match is exact, letter case included: "Kodak DC25" gives 3, "kodak dc25" gives none.
std::optional<std::uint16_t> cameraTypeNamed(std::string_view name) {
  const auto found = std::find_if(models.begin(), models.end(),
                                  [&](const CameraModel& model) { return model.name == name; });
  if (found == models.end()) return std::nullopt;
  return static_cast<std::uint16_t>(found - models.begin());
}
