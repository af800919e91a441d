// MainWindow: the menu bar, the accelerators, the pop-up menu, the commands,
// the enabling rules, the queue button and the status bar services.
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <map>
#include <mutex>

#include "app/ConditionalCascade.h"
#include "app/DebugWindow.h"
#include "app/ImageContainer.h"
#include "app/ImageModel.h"
#include "app/MainWindow.h"
#include "app/MenuTable.h"
#include "app/Version.h"
#include "app/options/OptionsWindow.h"
#include "camera/Camera.h"
#include "camera/CameraThread.h"
#include "models/CameraModel.h"
#include "platform/Exception.h"

namespace {

// What the configured model can do; nothing outside the list.
CameraCapabilities capabilitiesOf(std::uint16_t cameraType) {
  const CameraModel* model = cameraModel(cameraType);
  return model ? model->can : CameraCapabilities{};
}

}  // namespace

void MainWindow::buildMenus() {
  QMenu* levels[3] = {nullptr, nullptr, nullptr};
  std::map<int, QMenu*> cascadeHolders;
  const auto items = menuTable::items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const menuTable::Item& item = items[i];
    if (item.level == 0) {
      levels[0] = menuBar()->addMenu(menuTable::label(item.label, nullptr));
      continue;
    }
    QMenu* parent = levels[item.level - 1];
    if (!item.label) {
      parent->addSeparator();
      continue;
    }
    const bool cascade = i + 1 < items.size() && items[i + 1].level > item.level;
    QAction* action = nullptr;
    if (cascade) {
      levels[item.level] = parent->addMenu(menuTable::label(item.label, nullptr));
      action = levels[item.level]->menuAction();
      cascadeHolders[item.id] = parent;
    } else {
      action = parent->addAction(menuTable::label(item.label, item.accelerator));
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { command(id); });
    }
    // Every command waits until start-up is done.
    action->setEnabled(false);
    menuItems_[item.id] = action;
  }
  menuItems_[menuTable::debugWindow]->setCheckable(true);
  menuItems_[menuTable::purgeItems]->setCheckable(true);
  for (const menuTable::Cascade& cascade : menuTable::cascades()) {
    QAction* item = menuItem(cascade.id);
    QAction* defaultItem = menuItem(cascade.defaultItem);
    item->menu()->setDefaultAction(defaultItem);
    new ConditionalCascade(*cascadeHolders.at(cascade.id), *item, *defaultItem);
  }
  for (const menuTable::Accelerator& accelerator : menuTable::accelerators()) {
    auto* shortcut = new QShortcut(QKeySequence(accelerator.keys), this);
    const int id = accelerator.command;
    // Like the menu, an accelerator does nothing while its item is disabled.
    connect(shortcut, &QShortcut::activated, this, [this, id] {
      const QAction* item = menuItem(id);
      if (!item || item->isEnabled()) command(id);
    });
  }
}

OptionsHost MainWindow::optionsHost() {
  return {settings, profile,
          [this](std::optional<std::string_view> status, std::optional<std::string_view> detail) {
            log(status, detail);
          },
          [this] { return isConnected(); },
          // Waits until the driver is gone from its own thread.
          [this] { cameraThread.reset(); },
          [this] {
            startConnectionThread();
            // What the menus offer depends on the camera type.
            updateMenuState();
          },
          [this] { changeWorkingDirectory(); },
          [this](const std::string& directory) { return resolvedDirectory(directory); },
          [this](const OptionsWindow& window) {
            if (optionsWindow == &window) optionsWindow = nullptr;
          }};
}

QAction* MainWindow::menuItem(int id) const {
  const auto found = menuItems_.find(id);
  return found == menuItems_.end() ? nullptr : found->second;
}

bool MainWindow::command(int id) {
  try {
    switch (id) {
      case menuTable::connect:
        connectionRequest(Camera::requestConnect);
        return true;
      case menuTable::disconnect:
        connectionRequest(Camera::requestDisconnect);
        return true;
      case menuTable::transfer:
        queueForSelected(Camera::requestTransfer);
        return true;
      case menuTable::colourThumbnail:
        queueForSelected(Camera::requestColourThumbnail);
        return true;
      case menuTable::grayscaleThumbnail:
        queueForSelected(Camera::requestGrayscaleThumbnail);
        return true;
      case menuTable::deleteImages:
        queueForSelected(Camera::requestDelete);
        return true;
      case menuTable::options:
        // The window clears the pointer when it closes.
        if (!optionsWindow) optionsWindow = new OptionsWindow(optionsHost(), this);
        return true;
      case menuTable::saveOptions:
        settings.save();
        log("Options saved.", std::nullopt);
        return true;
      case menuTable::debugWindow:
        toggleDebugWindow();
        return true;
      case menuTable::about:
        if (!aboutBox) {
          aboutBox = std::make_unique<QMessageBox>();
          showAbout();
        }
        return true;
      case menuTable::selectAll:
        select(Selection::all);
        return true;
      case menuTable::selectNone:
        select(Selection::none);
        return true;
      case menuTable::selectToggle:
        select(Selection::toggle);
        return true;
      case menuTable::purgeItems:
        // Toggles the latch when the button is latchable and runs its command.
        queueButton->click();
        return true;
      case menuTable::nextWindow:
        focusNextWindow();
        return true;
      case menuTable::queueButton:
        queueButtonCommand();
        return true;
      default:
        return false;
    }
  } catch (const platform::Exception& exception) {
    showExceptionBox(exception.text());
    return true;
  }
}

void MainWindow::queueRequest(int id, std::uint32_t recordNumber) {
  if (Camera* camera = cameraThread ? cameraThread->camera() : nullptr) {
    camera->queueRequest(id, recordNumber);
  }
}

void MainWindow::connectionRequest(int id) {
  // The menu stays off until the request has run; without a driver nothing
  // would run to switch it on again.
  if (Camera* camera = cameraThread ? cameraThread->camera() : nullptr) {
    disableAllMenuItems();
    camera->queueRequest(id, 0);
  }
}

void MainWindow::queueForSelected(int id) {
  for (const auto& record : container->selectedRecords()) {
    queueRequest(id, static_cast<std::uint32_t>(record->recordNumber));
  }
}

void MainWindow::select(Selection how) {
  // One menu and one count update for the whole change, not one per record.
  container->setHandlersAttached(false);
  switch (how) {
    case Selection::all:
      container->selectAll();
      break;
    case Selection::none:
      container->clearSelection();
      break;
    case Selection::toggle:
      container->toggleSelection();
      break;
  }
  container->setHandlersAttached(true);
  updateSelectedCount();
  updateMenuState();
}

void MainWindow::queueButtonCommand() {
  QAction* purge = menuItem(menuTable::purgeItems);
  Camera* camera = cameraThread ? cameraThread->camera() : nullptr;
  // Decided by the count itself, not by the button's text, which thread 1
  // refreshes later: under the count's lock, so that the dispatcher, which
  // clears the flag once the count reaches 0, never sees it set after that.
  bool empty = false;
  {
    const std::lock_guard lock(pendingLock_);
    empty = pending_ == 0;
    if (camera) camera->setPurge(!empty && queueButton->isChecked());
  }
  if (empty) {
    queueButton->setChecked(false);
    queueButton->setCheckable(false);
    purge->setChecked(false);
    purge->setEnabled(false);
    return;
  }
  purge->setChecked(queueButton->isChecked());
  purge->setEnabled(true);
}

void MainWindow::focusNextWindow() {
  if (debugWindow) {
    debugWindow->activateWindow();
    debugWindow->list->setFocus();
  } else if (optionsWindow) {
    // Activating it gives the focus back to the control that last had it.
    optionsWindow->raise();
    optionsWindow->activateWindow();
  }
}

void MainWindow::showAbout() {
  QMessageBox& box = *aboutBox;
  box.setWindowTitle(QString(version::programName) + " - About");
  box.setTextFormat(Qt::PlainText);
  box.setText(QString(version::programName) + ", v" + QString::fromStdString(version::text()) +
              "\n" + QString::fromStdString(version::buildDate()));
  box.setIcon(QMessageBox::Information);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  // Modal to nothing, and no reason for the program to stay once the main
  // window has closed.
  box.setWindowModality(Qt::NonModal);
  box.setAttribute(Qt::WA_QuitOnClose, false);
  connect(&box, &QMessageBox::finished, this, [this] {
    if (aboutBox) aboutBox.release()->deleteLater();
    activateWindow();
  });
  box.show();
}

bool MainWindow::makePopUpMenu(const QPoint& position) {
  menuTable::PopUp situation = menuTable::PopUp::notConnected;
  if (isConnected()) {
    const QModelIndex under = container->indexAt(position);
    situation = under.isValid() && container->selectionModel()->isRowSelected(under.row())
                    ? menuTable::PopUp::overSelectedRecord
                    : menuTable::PopUp::connected;
  }
  auto* menu = new QMenu(container);
  menu->setObjectName("popUpMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const CameraCapabilities can = capabilitiesOf(settings->cameraType);
  for (const menuTable::Item& item : menuTable::popUpItems(situation)) {
    if (!item.label) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(menuTable::label(item.label, item.accelerator));
    const int id = item.id;
    if (id == menuTable::colourThumbnail) action->setEnabled(can.colourThumbnails);
    if (id == menuTable::grayscaleThumbnail) action->setEnabled(can.greyThumbnails);
    connect(action, &QAction::triggered, this, [this, id] { command(id); });
  }
  menu->popup(container->viewport()->mapToGlobal(position));
  return true;
}

void MainWindow::updateMenuState() {
  onThread1([this] {
    const bool selected = container->hasSelectedRecord();
    const bool notEmpty = container->imageModel().rowCount() > 0;
    const bool connected = isConnected();
    const CameraCapabilities can = capabilitiesOf(settings->cameraType);
    const auto enable = [this](int id, bool on) { menuItem(id)->setEnabled(on); };
    namespace m = menuTable;
    enable(m::connect, !connected);
    enable(m::disconnect, connected);
    enable(m::transfer, selected);
    enable(m::retrieveThumbnail, selected && can.colourThumbnails);
    enable(m::colourThumbnail, selected && can.colourThumbnails);
    enable(m::grayscaleThumbnail, selected && can.greyThumbnails);
    for (const int id : {m::select, m::selectAll, m::selectNone, m::selectToggle}) {
      enable(id, notEmpty);
    }
    enable(m::deleteImages, selected && can.deletes);
    for (const int id : {m::options, m::saveOptions, m::debugWindow, m::about}) enable(id, true);
  });
}

void MainWindow::disableAllMenuItems() {
  onThread1([this] {
    // Every entry of the Camera and Settings menus and "Debug window" and
    // "About" of the Help menu.
    for (const menuTable::Item& item : menuTable::items()) {
      if (item.label && item.level > 0) menuItem(item.id)->setEnabled(false);
    }
  });
}

void MainWindow::setProgress(std::int32_t current, std::int32_t total) {
  std::int32_t tick = 0;
  // A total below 1 shows nothing, a current below 0 the start.
  if (total > 0) {
    if (current >= total) current = total - 1;
    if (current < 0) current = 0;
    // Wide enough that current x 10 cannot overflow.
    tick = static_cast<std::int32_t>(std::int64_t{current} * 10 / total);
  }
  const auto show = [this, tick] {
    progressTick = tick;
    progressIndicator->setValue(tick);
  };
  if (QThread::currentThread() == thread()) {
    show();
  } else {
    thread1Queue.postLatest(progressIndicator, show);
  }
}

bool MainWindow::windowResize() {
  progressIndicator->setValue(progressTick);
  return false;
}

void MainWindow::updateSelectedCount() {
  onThread1([this] {
    countField->setText(QString::number(container->selectedCount()) + "/" +
                        QString::number(container->imageModel().rowCount()));
  });
}
