#pragma once

#include <map>

#include "app/options/OptionsPages.h"

class QFont;
class QLabel;
class QString;
class QWidget;

namespace pageBuilder {

// A page's font: the system's sans-serif family at this size in points.
QFont pageFont(int points);
// The text as a label shows it: "~" marks the mnemonic.
QString mnemonicText(const char* text);

// Builds the widgets of a page from its table inside Qt layouts that keep
// the templates' grouping and order: each control goes into the group box
// whose place holds it, controls whose places share a line form a row (the
// leading ones, such as a label, in the first column and the field in the
// second), rows and boxes run from the template's top down, and a control
// set in from the others is indented as far. Fields are at least as wide as
// their places; the page at least as large as its template.
//
// Every control with an id is put into controls; the label that names a
// control (its mnemonic moves the focus there) into labels under that
// control's id.
QWidget* buildPage(const optionsPages::Page& page, std::map<int, QWidget*>& controls,
                   std::map<int, QLabel*>& labels);

}  // namespace pageBuilder
