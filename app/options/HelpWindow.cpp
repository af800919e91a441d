/*
 * Shows one section at a time of a single HTML document, cut out by its named anchor. Links and
 * showPanel both end in showSection, which replaces the browser's text and records the panel
 * number. The static placement works out where the window fits around its owner without touching
 * any widget.
 */
#include "app/options/HelpWindow.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Version.h"
#include "app/options/OptionsCanvas.h"

namespace {

constexpr int helpWidth = 560;
constexpr int helpHeight = 440;
// Narrower than this, beside the owner, is no longer worth reading.
constexpr int narrowest = 280;
constexpr int gap = 8;
constexpr const char* panelPrefix = "panel-";

}  // namespace

HelpWindow::HelpWindow(const QString& document, QWidget* owner)
    : QWidget(owner, Qt::Window), document_(document) {
  setWindowTitle(version::programName);
  // An open help window must not keep the application running once the other windows are closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  browser = new QTextBrowser(this);
  // Links lead to other sections of the same file, never out of it.
  browser->setOpenLinks(false);
  browser->setOpenExternalLinks(false);
  connect(browser, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { showSection(link.fragment()); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser);
  resize(helpWidth, helpHeight);
}

QString HelpWindow::anchorOf(int panel) { return panelPrefix + QString::number(panel); }

QString HelpWindow::sectionOf(const QString& document, const QString& anchor) {
  const QString mark = "<a name=\"" + anchor + "\"></a>";
  const auto begin = document.indexOf(mark);
  if (begin < 0 || anchor.isEmpty()) return {};
  // After the section's own heading, which may be a chapter's.
  const auto heading = document.indexOf("</h", begin + mark.size());
  // The search for the end starts past the heading; otherwise a chapter's own "<h1" would end its
  // section at once.
  const auto from = heading >= 0 ? heading : begin + mark.size();
  qsizetype end = document.size();
  for (const char* next : {"<a name=\"", "<h1", "</body>"}) {
    const auto at = document.indexOf(next, from);
    // The nearest of the three marks wins; without one the section runs to the document's end.
    if (at >= 0) end = std::min(end, at);
  }
  return "<html><body>" + document.mid(begin, end - begin) + "</body></html>";
}

bool HelpWindow::showSection(const QString& anchor) {
  const QString section = sectionOf(document_, anchor);
  // An unknown or empty anchor, such as that of a link without a fragment, leaves the shown text
  // and panel_ as they were.
  if (section.isEmpty()) return false;
  const QString prefix = panelPrefix;
  // "panel-12" gives 12; an anchor without the prefix or a number gives 0.
  panel_ = anchor.startsWith(prefix) ? anchor.mid(prefix.size()).toInt() : 0;
  browser->setHtml(section);
  browser->document()->setDocumentMargin(12);
  browser->verticalScrollBar()->setValue(0);
  return true;
}

void HelpWindow::showPanel(int panel) {
  if (!showSection(anchorOf(panel))) showSection(anchorOf(optionsCanvas::extendedPanel));
  show();
  raise();
  activateWindow();
}

QRect HelpWindow::placement(const QRect& owner, const QRect& buttons, const QRect& screen) {
  const int height = std::min(helpHeight, screen.height());
  // The height was cut to the screen's first, so the upper bound is not below the lower one, as
  // std::clamp requires.
  const int top = std::clamp(owner.top(), screen.top(), screen.bottom() - height + 1);
  // QRect::right() is the last column inside. With the screen's at 1919 and the owner's at 1399,
  // 512 columns remain after the gap, and the window covers 1408 to 1919.
  const int right = screen.right() - owner.right() - gap;
  const int left = owner.left() - gap - screen.left();
  if (right >= narrowest) {
    return {owner.right() + gap + 1, top, std::min(helpWidth, right), height};
  }
  if (left >= narrowest) {
    const int width = std::min(helpWidth, left);
    return {owner.left() - gap - width, top, width, height};
  }
  // No room beside it: over the notebook, against the screen's right edge,
  // but never over the buttons.
  const int width = std::min(helpWidth, screen.width());
  const int x = screen.right() - width + 1;
  // Height left between the window's top and the gap over the buttons; it is negative when the
  // buttons lie higher.
  const int above = buttons.top() - gap - top;
  if (above >= narrowest / 2) return {x, top, width, std::min(height, above)};
  const int below = screen.bottom() - buttons.bottom() - gap;
  const int belowTop = buttons.bottom() + gap + 1;
  if (below >= narrowest / 2) return {x, belowTop, width, std::min(height, below)};
  // Neither place offers half of narrowest, so the window takes what there is above, with at least
  // one row to keep the height positive.
  return {x, top, width, std::max(above, 1)};
}
