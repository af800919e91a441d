#include "app/options/HelpWindow.h"

#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/Version.h"

HelpWindow::HelpWindow(const QString& document, QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(version::programName);
  setAttribute(Qt::WA_QuitOnClose, false);
  browser = new QTextBrowser(this);
  // Links lead to other panels of the same file, never out of it.
  browser->setOpenExternalLinks(false);
  browser->setHtml(document);
  browser->document()->setDocumentMargin(12);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser);
  resize(560, 440);
}

QString HelpWindow::anchorOf(int panel) { return "panel-" + QString::number(panel); }

void HelpWindow::showPanel(int panel) {
  panel_ = panel;
  show();
  raise();
  activateWindow();
  // Once shown, so that the document is laid out for the window's width.
  browser->scrollToAnchor(anchorOf(panel));
}
