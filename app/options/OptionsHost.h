#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class OptionsWindow;
class SharedSettings;

namespace platform {
class Profile;
}

// What the options window needs of the program around it, and all it may
// reach: the settings it edits, the profile that keeps its place, and, as
// callbacks, the log and what OK sets off. The window that opens the options
// hands it over, so the options know nothing of that window. Thread 1 only.
struct OptionsHost {
  SharedSettings& settings;
  platform::Profile& profile;
  // The log sink: status text, detail text.
  std::function<void(std::optional<std::string_view>, std::optional<std::string_view>)> logTo;
  // Whether a camera is connected now.
  std::function<bool()> cameraConnected;
  // Ends the camera connection thread; its driver is gone, on its own
  // thread, when it returns.
  std::function<void()> stopConnection;
  // Starts one for the configured camera type; the menus follow the type.
  std::function<void()> startConnection;
  // Makes the "Directory" setting the working folder.
  std::function<void()> enterDirectory;
  // A "Directory" text as the program uses it (a relative one taken from the
  // folder the program started in).
  std::function<std::string(const std::string&)> resolveDirectory;
  // The window is closing: the host forgets it.
  std::function<void(const OptionsWindow&)> forget;
};
