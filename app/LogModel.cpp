#include "app/LogModel.h"

#include <iterator>

int LogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return QString::fromStdString(lines_[static_cast<std::size_t>(index.row())]);
}

void LogModel::append(std::vector<std::string>&& lines) {
  if (lines.empty()) return;
  if (lines.size() > maximumLines) {
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - maximumLines));
  }
  if (const std::size_t total = lines_.size() + lines.size(); total > maximumLines) {
    const auto excess = static_cast<int>(total - maximumLines);
    beginRemoveRows({}, 0, excess - 1);
    lines_.erase(lines_.begin(), lines_.begin() + excess);
    endRemoveRows();
  }
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
  lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
  endInsertRows();
}

void LogModel::clear() {
  beginResetModel();
  lines_ = {};
  endResetModel();
}
