#include "app/ImageModel.h"

#include <QMetaObject>
#include <algorithm>

namespace {

const char* const headings[] = {"Image", "Name", "Size", "Date", "Time"};

}  // namespace

ImageModel::ImageModel(ImageStore& store, Poster post, QObject* parent)
    : QAbstractTableModel(parent), store_(store), rows_(store.records()) {
  if (!post) {
    post = [this](std::function<void()> work) {
      QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
  }
  // Always posted, even on thread 1: the store announces under its lock.
  store_.setListener([this, post = std::move(post)](ImageStore::Change change) {
    post([this, change = std::move(change)] { apply(change); });
  });
}

ImageModel::~ImageModel() { store_.setListener({}); }

void ImageModel::apply(const ImageStore::Change& change) {
  using Kind = ImageStore::Change::Kind;
  switch (change.kind) {
    case Kind::added: {
      const int row = static_cast<int>(rows_.size());
      beginInsertRows({}, row, row);
      rows_.push_back(change.record);
      endInsertRows();
      break;
    }
    case Kind::removed: {
      const int row = rowOf(*change.record);
      if (row < 0) break;
      beginRemoveRows({}, row, row);
      rows_.erase(rows_.begin() + row);
      endRemoveRows();
      break;
    }
    case Kind::changed: {
      if (rows_.empty()) break;
      if (!change.record) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
        break;
      }
      const int row = rowOf(*change.record);
      if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount_ - 1));
      break;
    }
    case Kind::reset:
      beginResetModel();
      rows_ = change.records;
      endResetModel();
      break;
  }
}

int ImageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ImageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columnCount_;
}

QVariant ImageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ImageRecord& record = *rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    case nameColumn:
      return QString::fromStdString(store_.fileName(record));
    case sizeColumn:
      return QString::fromStdString(record.sizeText);
    case dateColumn:
      return QString::fromStdString(record.dateText);
    case timeColumn:
      return QString::fromStdString(record.timeText);
    default:
      return {};
  }
}

QVariant ImageModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount_) return {};
  if (role == Qt::DisplayRole) return QString(headings[section]);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

Qt::ItemFlags ImageModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == nameColumn && index.row() < rowCount() &&
      !store_.isReadOnly(*rows_[static_cast<std::size_t>(index.row())])) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool ImageModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  ImageRecord& record = *rows_[static_cast<std::size_t>(index.row())];
  const QString text = value.toString();
  // Compared as shown: a name that is not valid UTF-8 keeps its own bytes
  // unless the user changed it.
  if (text == QString::fromStdString(store_.fileName(record))) return false;
  const std::string name = text.toStdString();
  switch (store_.rename(record, name)) {
    case ImageStore::Rename::done:
      emit dataChanged(index, index);
      return true;
    case ImageStore::Rename::nameTaken:
      emit renameRefused("Name in use by another picture.",
                         "...\"" + text +
                             (store_.use(name) == ImageStore::NameUse::program
                                  ? "\" is the name of a file of this program"
                                  : "\" is the file name of another picture of the list"));
      return false;
    case ImageStore::Rename::readOnly:
      emit renameRefused("Name cannot change during a transfer.",
                         "...\"" + text + "\" not taken: the picture is being transferred");
      return false;
  }
  return false;
}

ImageStore::RecordPtr ImageModel::record(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return rows_[static_cast<std::size_t>(row)];
}

int ImageModel::rowOf(const ImageRecord& record) const {
  const auto found =
      std::find_if(rows_.begin(), rows_.end(),
                   [&](const ImageStore::RecordPtr& row) { return row.get() == &record; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}
