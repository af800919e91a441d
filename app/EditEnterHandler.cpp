#include "app/EditEnterHandler.h"

#include <QKeyEvent>
#include <QWidget>

#include "app/ImageContainer.h"
#include "app/MainWindow.h"

bool EditEnterHandler::dispatchHandlerEvent(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !mainWindow) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  auto* editor = qobject_cast<QWidget*>(watched);
  if (!editor) return false;
  mainWindow->container->closeEdit(editor);
  return true;
}
