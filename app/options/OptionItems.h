#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The items the lists and spin buttons of the options pages offer, and how
// a chosen item's text reads back as a setting.
namespace optionItems {

// The 19 model names in table order: item i is camera type i.
QStringList cameraTypes();
// "COM" + n for every port n (1 to 9) flagged available.
QStringList comPorts(const std::array<int, 9>& available);
QStringList baudRates();
QStringList extendedBuffers();
// "1 second", "2 seconds" ... "20 seconds".
QStringList timeouts();
// 0 to 2000 in steps of 50, each + " msecs".
QStringList pausesBetweenCommands();
QStringList retryModes();
// 0 to 1000 in steps of 100, each + " msecs".
QStringList pausesAfterBaudChange();
QStringList dtrModes();
QStringList rtsModes();

// The decimal number at the start of text (its first word); 0 without one.
std::uint32_t leadingNumber(const QString& text);
// The digit after "COM" (the fourth character); 0 without one.
std::uint16_t comPortOf(const QString& text);
// The item whose leading number is nearest to value (the lower one of two
// as near); for a stored value that no item shows.
int nearestItem(const QStringList& items, std::int64_t value);

}  // namespace optionItems
