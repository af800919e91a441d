#pragma once

#include <QAbstractListModel>
#include <deque>
#include <string>
#include <vector>

// The debug window's lines: append-only (until cleared), one row per line.
class LogModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void append(std::vector<std::string>&& lines);
  void clear();
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  // A deque never moves the lines already held, however many arrive.
  std::deque<std::string> lines_;
};
