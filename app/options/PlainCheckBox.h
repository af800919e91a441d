#pragma once

#include <QCheckBox>

// A check box that does not toggle itself when clicked: it reports the click
// and leaves the check to whoever handles it.
class PlainCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override {}
};
