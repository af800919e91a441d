/*
 * Checks that ImageModel, the table model over an ImageStore, follows the store's changes and
 * passes edits of the name back to it. Changes are made on the store, partly from another thread,
 * and the tests wait for the model to catch up before they look at rows or signals.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>
#include <thread>

#include "app/ImageModel.h"
#include "tests/support/Wait.h"

namespace {

std::shared_ptr<ImageRecord> dc25(std::uint32_t number) {
  return std::make_shared<ImageRecord>(number, 100, true, false);
}

class ImageModelTest : public testing::Test {
 protected:
  // The order of these members matters: the model refers to the store and the tester to the model,
  // so each must be built after, and destroyed before, what it uses. The tester aborts the run
  // when the model breaks the rules of Qt's item models.
  ImageStore store;
  ImageModel model{store};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ImageModelTest, FollowsAddsRemovesAndClearsFromAnyThread) {
  const auto first = dc25(1);
  store.add(first);
  std::thread([&] {
    store.add(dc25(2));
    store.add(dc25(3));
  }).join();
  ASSERT_TRUE(test::waitFor([&] { return model.rowCount() == 3; }));
  EXPECT_EQ(model.record(0), first);
  EXPECT_EQ(model.index(2, ImageModel::nameColumn).data().toString(), "c0000003.dc2");

  EXPECT_TRUE(store.remove(first.get()));
  // The local pointer keeps the record alive after its removal, so the second call passes a valid
  // address that is merely no longer in the store.
  EXPECT_FALSE(store.remove(first.get()));
  ASSERT_TRUE(test::waitFor([&] { return model.rowCount() == 2; }));
  EXPECT_EQ(model.index(0, ImageModel::nameColumn).data().toString(), "c0000002.dc2");

  store.clear();
  ASSERT_TRUE(test::waitFor([&] { return model.rowCount() == 0; }));
  EXPECT_TRUE(store.empty());
}

TEST_F(ImageModelTest, ABatchWithUpdatingOffIsAnnouncedOnceWhenSwitchedOn) {
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  store.setUpdating(false);
  for (std::uint32_t i = 0; i < 50; ++i) store.add(dc25(i));
  // Gives any announcement already queued the chance to arrive; without it the row count of 0
  // would prove little.
  QCoreApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 0);
  store.setUpdating(true);
  ASSERT_TRUE(test::waitFor([&] { return model.rowCount() == 50; }));
  // One reset stands for the whole batch, in place of 50 separate insertions.
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(inserts.count(), 0);
  EXPECT_EQ(model.index(49, ImageModel::nameColumn).data().toString(), "c0000049.dc2");
}

TEST_F(ImageModelTest, ColumnsHeadingsAndEditingOfTheNameOnly) {
  const auto record = dc25(7);
  store.add(record);
  ASSERT_TRUE(test::waitFor([&] { return model.rowCount() == 1; }));
  const char* headings[] = {"Image", "Name", "Size", "Date", "Time"};
  ASSERT_EQ(model.columnCount(), 5);
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
              headings[column]);
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignCenter));
    EXPECT_EQ(bool(model.flags(model.index(0, column)) & Qt::ItemIsEditable), column == 1);
  }
  // The columns in the order of their headings: name 1, size 2, date 3.
  EXPECT_EQ(model.index(0, 2).data().toString(), "100");
  EXPECT_EQ(model.index(0, 3).data().toString(), QString::fromStdString(record->dateText));

  const QModelIndex name = model.index(0, 1);
  EXPECT_TRUE(model.setData(name, "holiday.dc2", Qt::EditRole));
  EXPECT_EQ(store.fileName(*record), "holiday.dc2");
  // Renaming changes the name the store keeps for the file, while the name the camera knows stays
  // as it was.
  EXPECT_EQ(record->cameraFileName, "c0000007.dc2");

  store.setReadOnly(*record, true);
  EXPECT_FALSE(model.flags(name) & Qt::ItemIsEditable);
  // A direct call does not pass through the flags that a view would check, so setData() has to
  // refuse by itself.
  EXPECT_FALSE(model.setData(name, "other.dc2", Qt::EditRole));
  EXPECT_EQ(store.fileName(*record), "holiday.dc2");
}

TEST_F(ImageModelTest, RefreshAsksForARepaintOfOneRecordOrAll) {
  const auto a = dc25(1);
  const auto b = dc25(2);
  store.add(a);
  store.add(b);
  ASSERT_TRUE(test::waitFor([&] { return model.rowCount() == 2; }));
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  store.refresh(b.get());
  ASSERT_TRUE(test::waitFor([&] { return changes.count() == 1; }));
  // The first index picks the emission, the second its argument: 0 is the top left cell, 1 the
  // bottom right.
  EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
  store.refresh();
  ASSERT_TRUE(test::waitFor([&] { return changes.count() == 2; }));
  // A refresh without a record must reach down to the last row, which is row 1 of two.
  EXPECT_EQ(changes[1][1].toModelIndex().row(), 1);
  // This record was never added, so refreshing it must announce nothing and the count stays at 2.
  const ImageRecord stranger(9, 1, true, false);
  store.refresh(&stranger);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.count(), 2);
}

}  // namespace
