/*
 * Lets QSpinBox step through a list of texts by using its value as the index into items_; the
 * overrides translate between index and text. setItems changes list and range together, so value()
 * is a valid index whenever there are items.
 */
#include "app/options/TextSpinButton.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>

TextSpinButton::TextSpinButton(QWidget* parent) : QSpinBox(parent) {
  // The arrows and the keys step; nothing can be typed.
  lineEdit()->setReadOnly(true);
  // Without items the only value is 0, which textFromValue shows as an empty text.
  setRange(0, 0);
}

// The list is replaced first, because changing the range or value can ask textFromValue for a
// text. Three items give the range 0 to 2.
void TextSpinButton::setItems(const QStringList& items) {
  items_ = items;
  setRange(0, items_.isEmpty() ? 0 : count() - 1);
  setValue(0);
  // The range may not have changed the value, but the texts have.
  lineEdit()->setText(textFromValue(value()));
}

// An index outside the list is ignored, where setValue alone would clamp it to the nearest end.
void TextSpinButton::setCurrentIndex(int index) {
  if (index >= 0 && index < count()) setValue(index);
}

QString TextSpinButton::currentText() const {
  return items_.isEmpty() ? QString() : items_.at(value());
}

bool TextSpinButton::selectText(const QString& text) {
  const auto index = items_.indexOf(text);
  if (index < 0) return false;
  setValue(static_cast<int>(index));
  return true;
}

QString TextSpinButton::textFromValue(int value) const {
  return value >= 0 && value < count() ? items_.at(value) : QString();
}

// An unknown text keeps the current value.
int TextSpinButton::valueFromText(const QString& text) const {
  const auto index = items_.indexOf(text);
  return index < 0 ? value() : static_cast<int>(index);
}

QValidator::State TextSpinButton::validate(QString& text, int&) const {
  return items_.isEmpty() || items_.contains(text) ? QValidator::Acceptable : QValidator::Invalid;
}

QSize TextSpinButton::sizeHint() const { return widened(QSpinBox::sizeHint()); }

QSize TextSpinButton::minimumSizeHint() const { return widened(QSpinBox::minimumSizeHint()); }

// The base hint already allows for the texts at both ends of the range, so only the excess is
// added: ends of 30 and 40 pixels with a widest item of 55 add 15.
QSize TextSpinButton::widened(QSize hint) const {
  if (items_.isEmpty()) return hint;
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const QString& item : items_) widest = std::max(widest, metrics.horizontalAdvance(item));
  const int ends =
      std::max(metrics.horizontalAdvance(items_.first()), metrics.horizontalAdvance(items_.last()));
  hint.rwidth() += std::max(0, widest - ends);
  return hint;
}
