#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The camera models the program offers: one row per model, indexed by the
// "Camera Type" setting. Everything else asks these rows what a model is and
// can do; nothing else tests type numbers.

// The protocol families; each is served by one driver class.
enum class CameraFamily { projectO, digita, kodakDC25, kodakDC120, kodakDC210, kodakDC240 };

struct CameraCapabilities {
  bool greyThumbnails;
  bool colourThumbnails;
  bool deletes;
  bool card;    // pictures on a memory card
  bool memory;  // pictures in the camera's own memory
};

// The reply packets of the Kodak serial protocol: the sizes the host may read
// a reply with (control byte and checksum included), whether a control byte
// leads each packet, and the size a picture is transferred in. No sizes for
// the other families.
struct ReplyPackets {
  std::span<const std::size_t> sizes;
  bool controlByte;
  std::size_t transfer;

  bool allows(std::size_t packetSize) const;
};

struct CameraModel {
  std::string_view name;
  // The detail line logged when the connection thread creates the driver.
  const char* selectedText;
  CameraFamily family;
  CameraCapabilities can;
  ReplyPackets packets;
};

constexpr std::uint16_t cameraModelCount = 19;
constexpr std::uint16_t defaultCameraType = 6;

std::span<const CameraModel> cameraModels();
// The model of a "Camera Type", or none outside the list.
const CameraModel* cameraModel(std::uint32_t cameraType);
// The "Camera Type" of a model name, or none.
std::optional<std::uint16_t> cameraTypeNamed(std::string_view name);
