#pragma once

#include <QSpinBox>
#include <QString>
#include <QStringList>

// A spin button that steps through a list of texts and cannot be typed
// into; with no items it shows nothing.
class TextSpinButton : public QSpinBox {
  Q_OBJECT

 public:
  explicit TextSpinButton(QWidget* parent = nullptr);

  void setItems(const QStringList& items);
  const QStringList& items() const { return items_; }
  int count() const { return static_cast<int>(items_.size()); }
  // -1 without items.
  int currentIndex() const { return items_.isEmpty() ? -1 : value(); }
  void setCurrentIndex(int index);
  QString currentText() const;
  // Makes the item with exactly this text current; false when none has it.
  bool selectText(const QString& text);

  // Wide enough for the widest item, not only for the first and the last.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& position) const override;

 private:
  QSize widened(QSize hint) const;

  QStringList items_;
};
