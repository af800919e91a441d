#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pictures/ImageRecord.h"

// The camera's pictures, in list order, under one mutex. Any thread may
// change it; a view (the picture container on thread 1) hears of every change
// through the listener. Changes made while updating is off are announced
// once, when it is switched on again.
class ImageStore {
 public:
  using RecordPtr = std::shared_ptr<ImageRecord>;

  // What the listener hears. "changed" asks for a repaint of one record (or of
  // all when record is null); "reset" hands over the whole list.
  struct Change {
    enum class Kind { added, removed, changed, reset } kind;
    RecordPtr record;                // added, removed, changed
    std::vector<RecordPtr> records;  // reset: the store's list after a batch
  };
  using Listener = std::function<void(Change)>;

  void setListener(Listener listener);

  // The names of the program's own files in the transfer folder (its log,
  // its profile): no picture is given one, letter case aside.
  void setReservedNames(const std::vector<std::string>& names);

  // Adds at the end. A record whose file name another record of the list
  // already has (letter case aside, as some file systems ignore it), or that
  // is one of the program's own (a reserved name, or a staged file's), gets
  // it with "~2", "~3", ... before its extension, so that no two pictures of
  // the list are ever written under one name, nor over a file of the
  // program. Each name is looked up once, whatever the list holds.
  void add(RecordPtr record);
  // Removes the record; returns whether it was held.
  bool remove(const ImageRecord* record);
  void clear();
  std::size_t count() const;
  bool empty() const;
  // A snapshot of the records in container order.
  std::vector<RecordPtr> records() const;
  // The first record, in list order, for which predicate holds.
  RecordPtr findFirst(const std::function<bool(const ImageRecord&)>& predicate) const;
  // The first record with this record number, or none.
  RecordPtr find(std::int32_t recordNumber) const;
  // Lowers by one every camera number from cameraNumber up (as unsigned).
  void renumberAfterDelete(std::uint32_t cameraNumber);

  void setUpdating(bool on);
  // Asks the views to repaint one record, or every record when null.
  void refresh(const ImageRecord* record = nullptr);

  // The fields both threads touch.
  std::string fileName(const ImageRecord& record) const;
  // Gives the record the file name, unless another record of the list has it
  // (letter case aside), it is one of the program's own, or the record is
  // read-only (being transferred).
  enum class Rename { done, nameTaken, readOnly };
  Rename rename(ImageRecord& record, const std::string& name);
  // Who a file of this name in the transfer folder may belong to, letter
  // case aside: a picture (a record of the list has the name, or had it
  // since the store was made: its file may be there), the program itself,
  // or nobody the program knows of. A file the program writes beside the
  // pictures (a thumbnail, a conversion) takes only a free name.
  enum class NameUse { free, picture, program };
  NameUse use(const std::string& name) const;
  ImageRecord::Thumbnail thumbnail(const ImageRecord& record) const;
  // The same without a copy, for drawing.
  std::shared_ptr<const ImageRecord::Thumbnail> thumbnailPixels(const ImageRecord& record) const;
  void setThumbnail(ImageRecord& record, const ImageRecord::Thumbnail& thumbnail);
  // The transfer bars along the thumbnail's bottom edge, repainted at once:
  // blue when a transfer starts, red when the picture has been transferred.
  void markTransferStarted(ImageRecord& record);
  void markTransferred(ImageRecord& record);
  bool isReadOnly(const ImageRecord& record) const;
  void setReadOnly(ImageRecord& record, bool readOnly);
  std::uint32_t cameraNumber(const ImageRecord& record) const;
  // Runs f on every record under the lock.
  void withRecords(const std::function<void(ImageRecord&)>& f);

 private:
  void announce(Change change);
  // Paints the bottom two rows (bytes 0-575) in one colour; under the lock.
  void paintBottomBar(ImageRecord& record, std::uint8_t blue, std::uint8_t green, std::uint8_t red);
  void refreshLocked(const ImageRecord* record);
  // Whether a record other than except (a record of the list, or none)
  // has the name, or it is the program's; under the lock.
  bool nameTaken(const std::string& name, const ImageRecord* except) const;
  bool isReserved(const std::string& foldedName) const;
  void countName(const std::string& name, int change);

  mutable std::mutex mutex_;
  std::vector<RecordPtr> records_;
  // How many records hold each file name, letter case folded.
  std::unordered_map<std::string, int> names_;
  // For each name asked for and found taken: the number its "~n" search
  // goes on from, so that a list of one name many times over is numbered
  // in one pass.
  std::unordered_map<std::string, int> nextNumber_;
  // Every name a record has had, folded; kept across clear(), since the
  // files stay in the folder.
  std::unordered_set<std::string> handedOut_;
  std::unordered_set<std::string> reserved_;
  bool updating_ = true;
  bool batchPending_ = false;
  Listener listener_;
};
