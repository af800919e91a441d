#include "app/options/PageBuilder.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/options/NumericSpinButton.h"
#include "app/options/PlainCheckBox.h"
#include "app/options/TextSpinButton.h"

namespace pageBuilder {

namespace {

using optionsPages::Box;
using optionsPages::Control;
using optionsPages::Kind;
using optionsPages::Page;
using optionsPages::Place;

// Controls whose centres lie this close (in y units) share a line.
constexpr int sameLine = 4;
// A control set in by at least this many x units from the leftmost one of
// its box is indented (smaller steps are the templates' slack).
constexpr int indentStep = 8;

const QColor redColour(204, 0, 0);
const QColor brightRedColour(255, 0, 0);
const QColor whiteColour(255, 255, 255);
const QColor greyColour(204, 204, 204);

// Dialog units to pixels through the page font.
struct Units {
  double x;
  double y;

  int width(int units) const { return static_cast<int>(std::lround(units * x)); }
  int height(int units) const { return static_cast<int>(std::lround(units * y)); }
};

// What is seen of a control: a combination box's place holds its list.
Place visiblePlace(const Control& control) {
  Place place = control.place;
  if (control.kind == Kind::comboBox) {
    place.y += place.height - 12;
    place.height = 12;
  }
  return place;
}

int centre(const Place& place) { return place.y + place.height / 2; }
int top(const Place& place) { return place.y + place.height; }

bool holds(const Place& outer, const Place& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool isField(Kind kind) {
  return kind == Kind::comboBox || kind == Kind::textSpinButton ||
         kind == Kind::numericSpinButton || kind == Kind::entryField;
}

bool takesFocus(Kind kind) { return kind != Kind::label && kind != Kind::staticText; }

struct Row {
  std::vector<const Control*> controls;  // left to right
  int centre = 0;
};

struct Section {
  const Box* box = nullptr;  // none for a line outside every box
  int top = 0;
  std::vector<Row> rows;  // top down
};

std::vector<Section> sectionsOf(const Page& page) {
  std::vector<Section> sections;
  for (const Box& box : page.boxes) sections.push_back({&box, top(box.place), {}});
  const std::size_t boxed = sections.size();
  for (const Control& control : page.controls) {
    const Place place = visiblePlace(control);
    auto in = std::find_if(sections.begin(), sections.begin() + static_cast<long>(boxed),
                           [&](const Section& s) { return holds(s.box->place, place); });
    if (in == sections.begin() + static_cast<long>(boxed)) {
      in = std::find_if(sections.begin() + static_cast<long>(boxed), sections.end(),
                        [&](const Section& s) {
                          return std::abs(s.rows.front().centre - centre(place)) <= sameLine;
                        });
      if (in == sections.end()) {
        sections.push_back({nullptr, top(place), {}});
        in = sections.end() - 1;
      }
    }
    auto row = std::find_if(in->rows.begin(), in->rows.end(), [&](const Row& r) {
      return std::abs(r.centre - centre(place)) <= sameLine;
    });
    if (row == in->rows.end()) {
      in->rows.push_back({{}, centre(place)});
      row = in->rows.end() - 1;
    }
    row->controls.push_back(&control);
  }
  for (Section& section : sections) {
    std::stable_sort(section.rows.begin(), section.rows.end(),
                     [](const Row& a, const Row& b) { return a.centre > b.centre; });
    for (Row& row : section.rows) {
      std::stable_sort(row.controls.begin(), row.controls.end(),
                       [](const Control* a, const Control* b) { return a->place.x < b->place.x; });
    }
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.top > b.top; });
  return sections;
}

void applyLook(QWidget& widget, const Control& control) {
  using namespace optionsPages;
  const unsigned look = control.look;
  if (look & smallFont) widget.setFont(pageFont(8));
  QPalette colours = widget.palette();
  if (look & (redText | brightRed | warning)) {
    colours.setColor(QPalette::WindowText, look & warning     ? whiteColour
                                           : look & brightRed ? brightRedColour
                                                              : redColour);
    colours.setColor(QPalette::Text, colours.color(QPalette::WindowText));
  }
  if (look & warning) {
    colours.setColor(QPalette::Window, brightRedColour);
    widget.setAutoFillBackground(true);
  }
  if (look & whiteField) colours.setColor(QPalette::Base, whiteColour);
  if (look & greyField) colours.setColor(QPalette::Base, greyColour);
  widget.setPalette(colours);
  if (look & hiddenAtFirst) {
    // The warnings come and go without moving the rest of the page.
    QSizePolicy policy = widget.sizePolicy();
    policy.setRetainSizeWhenHidden(control.kind == Kind::staticText);
    widget.setSizePolicy(policy);
    widget.hide();
  }
  if (const char* text = flyOverText(control.id)) widget.setToolTip(text);
}

Qt::Alignment alignmentOf(const Control& control) {
  if (control.look & optionsPages::alignRight) return Qt::AlignRight | Qt::AlignVCenter;
  if (control.look & optionsPages::centred) return Qt::AlignCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

QWidget* makeControl(const Control& control, QWidget* parent, const Units& units) {
  const QString text = mnemonicText(control.text);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case Kind::label:
    case Kind::staticText: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(alignmentOf(control));
      widget = label;
      break;
    }
    case Kind::comboBox:
      widget = new QComboBox(parent);
      break;
    case Kind::plainCheckBox:
      widget = new PlainCheckBox(text, parent);
      break;
    case Kind::autoCheckBox:
      widget = new QCheckBox(text, parent);
      break;
    case Kind::textSpinButton: {
      auto* spin = new TextSpinButton(parent);
      spin->setAlignment(alignmentOf(control));
      widget = spin;
      break;
    }
    case Kind::numericSpinButton: {
      auto* spin = new NumericSpinButton(parent);
      spin->setAlignment(alignmentOf(control));
      widget = spin;
      break;
    }
    case Kind::entryField:
      widget = new QLineEdit(parent);
      break;
    case Kind::pushButton: {
      auto* button = new QPushButton(text, parent);
      // Enter belongs to OK.
      button->setAutoDefault(false);
      widget = button;
      break;
    }
  }
  if (isField(control.kind)) widget->setMinimumWidth(units.width(control.place.width));
  applyLook(*widget, control);
  return widget;
}

}  // namespace

QFont pageFont(int points) {
  QFont font = QApplication::font();
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(points);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QString mnemonicText(const char* text) {
  QString shown;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '~') {
      shown += '&';
    } else if (*c == '&') {
      shown += "&&";
    } else {
      shown += QChar::fromLatin1(*c);
    }
  }
  return shown;
}

QWidget* buildPage(const Page& page, std::map<int, QWidget*>& controls,
                   std::map<int, QLabel*>& labels) {
  auto* widget = new QWidget;
  widget->setFont(pageFont(10));
  const QFontMetrics metrics(widget->font());
  const Units units{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};

  // Made in the order of the rows, which is also the order of the tab stops.
  std::map<const Control*, QWidget*> made;
  auto* pageLayout = new QVBoxLayout(widget);
  for (const Section& section : sectionsOf(page)) {
    QWidget* holder = widget;
    auto* grid = new QGridLayout;
    if (section.box) {
      auto* box = new QGroupBox(section.box->title ? section.box->title : "", widget);
      // Bold teal titles; a style sheet of the box's own is not handed on to
      // its children, as a font and palette would be.
      box->setStyleSheet("QGroupBox { font-weight: bold; color: rgb(0, 128, 128); }");
      box->setLayout(grid);
      pageLayout->addWidget(box);
      holder = box;
    } else {
      pageLayout->addLayout(grid);
    }
    grid->setColumnStretch(1, 1);
    // Lines as close as the templates set them.
    grid->setVerticalSpacing(3);
    const auto make = [&](const Control& control) {
      QWidget* created = makeControl(control, holder, units);
      made[&control] = created;
      return created;
    };

    int left = std::numeric_limits<int>::max();
    for (const Row& row : section.rows) {
      for (const Control* control : row.controls) left = std::min(left, control->place.x);
    }
    const auto indentOf = [&](const Control& control) {
      const int by = control.place.x - left;
      return by >= indentStep ? units.width(by) : 0;
    };

    int line = 0;
    for (const Row& row : section.rows) {
      const auto firstField = std::find_if(row.controls.begin(), row.controls.end(),
                                           [](const Control* c) { return isField(c->kind); });
      const bool split = firstField != row.controls.begin() && firstField != row.controls.end();
      if (!split) {
        // One control across the box, or twins sharing one place.
        auto* across = new QHBoxLayout;
        across->addSpacing(indentOf(*row.controls.front()));
        for (const Control* control : row.controls) across->addWidget(make(*control), 1);
        grid->addLayout(across, line++, 0, 1, 2);
        continue;
      }
      auto* leading = new QHBoxLayout;
      leading->addSpacing(indentOf(*row.controls.front()));
      for (auto it = row.controls.begin(); it != firstField; ++it) {
        // A label takes the room left, so that its own alignment holds.
        leading->addWidget(make(**it), (*it)->kind == Kind::label ? 1 : 0);
      }
      grid->addLayout(leading, line, 0);
      // The fields of a row are twins sharing one place: one is shown.
      // A number keeps the width of its place; texts take the room there is.
      for (auto it = firstField; it != row.controls.end(); ++it) {
        grid->addWidget(make(**it), line, 1,
                        (*it)->kind == Kind::numericSpinButton ? Qt::AlignLeft : Qt::Alignment());
      }
      ++line;
    }
  }
  pageLayout->addStretch(1);
  // As large as the template, and larger where the controls need it.
  widget->setMinimumSize(widget->minimumSizeHint().expandedTo(
      QSize(units.width(page.size.width), units.height(page.size.height))));

  for (const Control& control : page.controls) {
    if (control.id != 0) controls[control.id] = made.at(&control);
  }
  // A label's mnemonic moves the focus to the control that follows it in the
  // template.
  for (auto it = page.controls.begin(); it != page.controls.end(); ++it) {
    if (takesFocus(it->kind) || !it->text || !std::strchr(it->text, '~')) continue;
    const auto named = std::find_if(it + 1, page.controls.end(), [](const Control& c) {
      return c.id != 0 && takesFocus(c.kind);
    });
    if (named == page.controls.end()) continue;
    auto* label = static_cast<QLabel*>(made.at(&*it));
    label->setBuddy(controls.at(named->id));
    labels[named->id] = label;
  }
  return widget;
}

}  // namespace pageBuilder
