#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class QTextBrowser;

// The help window of the options: the help file, an HTML document with one
// section per help panel, shows one section at a time, from its top. A
// section runs from its anchor (<a name="panel-1211"></a>) to the next
// anchor or chapter heading; its links open other sections of the file.
class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  HelpWindow(const QString& document, QWidget* owner);

  // The panel's section alone; the extended panel's for a panel the file
  // lacks.
  void showPanel(int panel);
  // The panel last shown; 0 after a link to a section that is no panel.
  int panel() const { return panel_; }
  // The anchor that opens a panel's section in the help file.
  static QString anchorOf(int panel);
  // The section that anchor opens, as a document of its own; empty when the
  // file has no such anchor.
  static QString sectionOf(const QString& document, const QString& anchor);
  // Where the help window's frame goes, for the owner's frame and its
  // buttons on the screen's free area: beside the owner where there is room
  // (right before left), else clear of the buttons, above or below them.
  static QRect placement(const QRect& owner, const QRect& buttons, const QRect& screen);

  QTextBrowser* browser = nullptr;

 private:
  bool showSection(const QString& anchor);

  QString document_;
  int panel_ = 0;
};
