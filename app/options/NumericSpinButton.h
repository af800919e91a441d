#pragma once

#include <QSpinBox>

// A numeric spin button that shows its value padded with leading zeros to
// the width of its largest value and takes at most that many digits.
class NumericSpinButton : public QSpinBox {
  Q_OBJECT

 public:
  explicit NumericSpinButton(QWidget* parent = nullptr);

  void setLimits(int minimum, int maximum);
  // The value of the text as it stands, taken within the limits first.
  int acceptedValue();

 protected:
  QString textFromValue(int value) const override;

 private:
  int digits_ = 1;
};
