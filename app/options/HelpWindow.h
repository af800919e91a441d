#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// The help window of the options: the help file, an HTML document with one
// section per help panel, shown at the panel asked for.
class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  HelpWindow(const QString& document, QWidget* owner);

  void showPanel(int panel);
  // The panel last shown.
  int panel() const { return panel_; }
  // The anchor that opens a panel's section in the help file.
  static QString anchorOf(int panel);

  QTextBrowser* browser = nullptr;

 private:
  int panel_ = 0;
};
