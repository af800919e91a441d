/*
 * Builds the item texts of the options lists and reads numbers back out of them. Each list is made
 * afresh on every call. leadingNumber drops the unit that steps and timeouts append, and
 * nearestItem relies on it to match a stored number to an item.
 */
#include "app/options/OptionItems.h"

#include <cstdlib>

#include "models/CameraModel.h"

namespace optionItems {

namespace {

// Counts 0 and, if step divides it, last: steps(1000, 100, " msecs") gives 11 items. step must be
// above 0 or the loop never ends.
QStringList steps(int last, int step, const char* unit) {
  QStringList items;
  for (int value = 0; value <= last; value += step) items << QString::number(value) + unit;
  return items;
}

}  // namespace

QStringList cameraTypes() {
  QStringList names;
  for (const CameraModel& model : cameraModels()) {
    names << QString::fromUtf8(model.name.data(), static_cast<qsizetype>(model.name.size()));
  }
  return names;
}

QStringList comPorts(const std::array<int, 9>& available) {
  QStringList ports;
  for (std::size_t n = 1; n <= available.size(); ++n) {
    if (available[n - 1]) ports << "COM" + QString::number(n);
  }
  return ports;
}

QStringList baudRates() { return {"9600", "19200", "38400", "57600", "115200", "230400"}; }

QStringList extendedBuffers() { return {"auto-detect", "enable buffers", "disable buffers"}; }

QStringList timeouts() {
  QStringList items;
  for (int n = 1; n <= 20; ++n) items << QString::number(n) + (n == 1 ? " second" : " seconds");
  return items;
}

QStringList pausesBetweenCommands() { return steps(2000, 50, " msecs"); }

QStringList retryModes() { return {"disabled", "enabled"}; }

QStringList pausesAfterBaudChange() { return steps(1000, 100, " msecs"); }

QStringList dtrModes() { return {"disable", "enable", "handshake"}; }

QStringList rtsModes() { return {"disable", "enable", "handshake", "toggle"}; }

// "50 msecs" gives 50; "auto-detect" stops at once and gives 0.
std::uint32_t leadingNumber(const QString& text) {
  std::uint32_t number = 0;
  for (const QChar c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<std::uint32_t>(c.unicode() - '0');
  }
  return number;
}

// One digit is enough, since comPorts offers no port above 9.
std::uint16_t comPortOf(const QString& text) {
  if (text.size() < 4 || text[3] < '0' || text[3] > '9') return 0;
  return static_cast<std::uint16_t>(text[3].unicode() - '0');
}

// -1 for an empty list. The strict comparison keeps the earlier item: 75 between "50 msecs" and
// "100 msecs" picks 50.
int nearestItem(const QStringList& items, std::int64_t value) {
  int nearest = -1;
  std::int64_t distance = 0;
  for (int i = 0; i < items.size(); ++i) {
    const std::int64_t apart = std::abs(static_cast<std::int64_t>(leadingNumber(items[i])) - value);
    if (nearest < 0 || apart < distance) {
      nearest = i;
      distance = apart;
    }
  }
  return nearest;
}

}  // namespace optionItems
