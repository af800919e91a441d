#include "app/ConditionalCascade.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>

ConditionalCascade::ConditionalCascade(QMenu& menu, QAction& cascade, QAction& defaultItem)
    : QObject(&menu), menu_(menu), cascade_(cascade), defaultItem_(defaultItem) {
  menu.installEventFilter(this);
}

bool ConditionalCascade::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &menu_) return false;
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        menu_.actionAt(mouse->position().toPoint()) == &cascade_) {
      return runDefaultItem();
    }
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && menu_.activeAction() == &cascade_) {
      return runDefaultItem();
    }
    const QKeySequence mnemonic = QKeySequence::mnemonic(cascade_.text());
    if (!mnemonic.isEmpty() && mnemonic[0].key() == key) return runDefaultItem();
  }
  return false;
}

bool ConditionalCascade::runDefaultItem() {
  if (!cascade_.isEnabled() || !defaultItem_.isEnabled()) return false;
  // The cascade's submenu may be open above this menu: close every pop-up,
  // as choosing an item does.
  for (QWidget* popup = QApplication::activePopupWidget(); popup;
       popup = QApplication::activePopupWidget()) {
    popup->close();
    if (QApplication::activePopupWidget() == popup) break;
  }
  defaultItem_.trigger();
  return true;
}
