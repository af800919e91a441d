#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <string>
#include <vector>

#include "tests/options/OptionsTest.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

// The controls of a page: what the page and its group boxes hold.
std::vector<QWidget*> controlsOf(QWidget* page) {
  std::vector<QWidget*> controls;
  for (QWidget* child : page->findChildren<QWidget*>()) {
    if (qobject_cast<QGroupBox*>(child) || !child->isVisible()) continue;
    QWidget* parent = child->parentWidget();
    if (parent == page || qobject_cast<QGroupBox*>(parent)) controls.push_back(child);
  }
  return controls;
}

// Every page at the window's first size: each control at least as large as
// its text needs, and no two controls on top of each other.
TEST_F(OptionsTest, NoPageClipsOrOverlapsItsControls) {
  // Both warnings of the "Transfer" page shown.
  changeSettings([](ConnectionSettings& s) { s.directory = "./gone/"; });
  OptionsWindow& notebook = open();
  for (int page = 0; page < notebook.notebook->count(); ++page) {
    notebook.notebook->setCurrentIndex(page);
    QWidget* shown = notebook.notebook->widget(page);
    ASSERT_TRUE(waitFor([&] { return shown->isVisible(); }));
    const std::string tab = notebook.notebook->tabText(page).toStdString();
    const std::vector<QWidget*> controls = controlsOf(shown);
    EXPECT_GE(controls.size(), 4u) << tab;
    for (QWidget* control : controls) {
      const QSize needed = control->minimumSizeHint();
      EXPECT_GE(control->width(), needed.width())
          << tab << ": " << control->metaObject()->className();
      EXPECT_GE(control->height(), needed.height())
          << tab << ": " << control->metaObject()->className();
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const QRect a(controls[i]->mapTo(shown, QPoint(0, 0)), controls[i]->size());
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        const QRect b(controls[j]->mapTo(shown, QPoint(0, 0)), controls[j]->size());
        EXPECT_FALSE(a.intersects(b)) << tab << ": " << controls[i]->metaObject()->className()
                                      << " and " << controls[j]->metaObject()->className();
      }
    }
  }
}

// One grey, RGB 204, 204, 204, for every page, the frame around the notebook
// and the buttons.
TEST_F(OptionsTest, PagesFrameAndButtonsAreOneGrey) {
  OptionsWindow& notebook = open();
  const std::string grey = QColor(204, 204, 204).name().toStdString();
  const auto name = [](const QColor& colour) { return colour.name().toStdString(); };
  EXPECT_EQ(name(notebook.okButton->palette().color(QPalette::Button)), grey);
  for (int index = 0; index < notebook.notebook->count(); ++index) {
    SCOPED_TRACE("page " + std::to_string(index));
    notebook.notebook->setCurrentIndex(index);
    QWidget* page = notebook.notebook->widget(index);
    ASSERT_TRUE(waitFor([&] { return page->isVisible(); }));
    const QImage shown = notebook.grab().toImage();
    // Inside the page's margin, where no control lies; and the frame's
    // margin at the window's top left.
    const QPoint inPage = page->mapTo(&notebook, QPoint(2, 2));
    EXPECT_EQ(name(shown.pixelColor(inPage)), grey);
    EXPECT_EQ(name(shown.pixelColor(QPoint(1, 1))), grey);
    // Between the buttons and the window's bottom edge.
    EXPECT_EQ(name(shown.pixelColor(QPoint(1, notebook.height() - 2))), grey);
  }
}

}  // namespace
}  // namespace test
