#pragma once

#include <QAbstractListModel>
#include <deque>
#include <string>
#include <vector>

// The debug window's lines, one row per line: the latest maximumLines of
// them (the log file keeps them all), until cleared.
class LogModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr std::size_t maximumLines = 100'000;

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
