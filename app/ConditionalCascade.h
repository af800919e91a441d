#pragma once

#include <QObject>

class QAction;
class QMenu;

// Makes a submenu entry a conditional cascade: choosing the entry itself (a
// click on it, its mnemonic key, or Enter while it is the active entry) runs
// its default item and closes the menus, instead of only opening the submenu.
// Owned by the menu that holds the entry.
class ConditionalCascade : public QObject {
  Q_OBJECT

 public:
  ConditionalCascade(QMenu& menu, QAction& cascade, QAction& defaultItem);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Returns false, leaving the event to the menu, while either is disabled.
  bool runDefaultItem();

  QMenu& menu_;
  QAction& cascade_;
  QAction& defaultItem_;
};
