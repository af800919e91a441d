#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <vector>

#include "app/ImageStore.h"

// The picture container's rows on thread 1: a copy of the store's list, kept
// in step by the store's posted announcements.
class ImageModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { imageColumn, nameColumn, sizeColumn, dateColumn, timeColumn, columnCount_ };

  // Runs work on thread 1 later, in the order it was given.
  using Deliver = std::function<void(std::function<void()>)>;

  // The store's changes reach the model through deliver, so that they keep
  // their order with the other work given to it; without one, each comes as a
  // queued call of its own.
  explicit ImageModel(ImageStore& store, Deliver deliver = {});
  ~ImageModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  ImageStore::RecordPtr record(int row) const;
  // The row of the record, or -1.
  int rowOf(const ImageRecord& record) const;
  ImageStore& store() const { return store_; }

 private:
  void apply(const ImageStore::Change& change);

  ImageStore& store_;
  std::vector<ImageStore::RecordPtr> rows_;
};
