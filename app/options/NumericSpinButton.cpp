/*
 * Shows a number at fixed width: setLimits stores the digit count and textFromValue pads to it.
 */
#include "app/options/NumericSpinButton.h"

#include <QLineEdit>

NumericSpinButton::NumericSpinButton(QWidget* parent) : QSpinBox(parent) {
  setAccelerated(true);
  // A number typed beyond the limits becomes the nearest limit.
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void NumericSpinButton::setLimits(int minimum, int maximum) {
  // Set before setRange, which can refresh the text: maximum 9999 gives 4, and 7 shows as "0007".
  digits_ = static_cast<int>(QString::number(maximum).size());
  setRange(minimum, maximum);
  lineEdit()->setMaxLength(digits_);
}

int NumericSpinButton::acceptedValue() {
  interpretText();
  return value();
}

QString NumericSpinButton::textFromValue(int value) const {
  return QString("%1").arg(value, digits_, 10, QChar('0'));
}
