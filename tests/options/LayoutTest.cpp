#include <gtest/gtest.h>

#include <QGroupBox>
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

}  // namespace
}  // namespace test
