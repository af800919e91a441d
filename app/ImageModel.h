#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <vector>

#include "pictures/ImageStore.h"

// The picture container's rows on thread 1: a copy of the store's list, kept
// in step by the store's posted announcements.
class ImageModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { imageColumn, nameColumn, sizeColumn, dateColumn, timeColumn, columnCount_ };

  // Hands work to thread 1, after everything posted before it.
  using Poster = std::function<void(std::function<void()>)>;

  // The store's announcements reach the model through post, so that they keep
  // their order with the window's other posted work (a count posted after an
  // add must see the new row); without one they are queued to the model.
  explicit ImageModel(ImageStore& store, Poster post = {}, QObject* parent = nullptr);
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

 signals:
  // A name edit the store refused, with the status and detail texts that
  // say why.
  void renameRefused(const QString& statusText, const QString& detailText);

 private:
  void apply(const ImageStore::Change& change);

  ImageStore& store_;
  std::vector<ImageStore::RecordPtr> rows_;
};
