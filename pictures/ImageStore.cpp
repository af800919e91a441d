/*
 * Keeps the list of picture records under one mutex, together with counts of the case-folded file
 * names in use, which add and rename consult before giving a name. Public methods take the lock,
 * directly or through findFirst, and the private helpers expect it to be held. The mutex is not
 * recursive, so a helper or callback that calls a public method would deadlock. Changes to the
 * list and repaint requests go through announce; while updating is off it only sets a flag, and
 * setUpdating later sends the whole list once.
 */
#include "pictures/ImageStore.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/File.h"

// The listener is called under the lock so that announcements keep the order
// of the changes; it only posts, and never calls back into the store.
void ImageStore::announce(Change change) {
  if (!updating_) {
    // The change itself can be dropped, because the later reset carries the complete list.
    batchPending_ = true;
    return;
  }
  if (listener_) listener_(std::move(change));
}

void ImageStore::setListener(Listener listener) {
  const std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

namespace {

// Folds byte by byte with the C locale's rules. The cast is needed because tolower is undefined
// for negative char values other than EOF.
std::string folded(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// "name~n.ext", or "name~n" without an extension; a leading dot is no
// extension.
std::string numbered(const std::string& name, int n) {
  // With n = 2, "a.b.jpg" becomes "a.b~2.jpg" and ".jpg" becomes ".jpg~2".
  const auto dot = name.find_last_of('.');
  // Appended rather than joined: GCC 12 warns wrongly about a join here.
  std::string mark(1, '~');
  mark += std::to_string(n);
  if (dot == std::string::npos || dot == 0) return name + mark;
  return name.substr(0, dot) + mark + name.substr(dot);
}

}  // namespace

// Replaces the earlier set. Records already in the list keep their names, even if one is now
// reserved.
void ImageStore::setReservedNames(const std::vector<std::string>& names) {
  const std::lock_guard lock(mutex_);
  reserved_.clear();
  for (const auto& name : names) reserved_.insert(folded(name));
}

bool ImageStore::isReserved(const std::string& foldedName) const {
  return reserved_.count(foldedName) > 0 || platform::isStagedFileName(foldedName);
}

// Passing except lets a record keep its name or change only its letter case. It must also be in
// the list: a removed record whose old name now belongs to another one does not count as the
// holder.
bool ImageStore::nameTaken(const std::string& name, const ImageRecord* except) const {
  const std::string key = folded(name);
  if (isReserved(key)) return true;
  const auto found = names_.find(key);
  if (found == names_.end() || found->second == 0) return false;
  // Held once, by except itself: not taken.
  return !(found->second == 1 && except && folded(except->fileName) == key &&
           std::any_of(records_.begin(), records_.end(),
                       [&](const RecordPtr& held) { return held.get() == except; }));
}

void ImageStore::countName(const std::string& name, int change) {
  const std::string key = folded(name);
  // A missing key starts at 0, and a count that falls to 0 is erased, so use can test for the key
  // alone.
  if ((names_[key] += change) <= 0) names_.erase(key);
  if (change > 0) handedOut_.insert(key);
}

void ImageStore::add(RecordPtr record) {
  const std::lock_guard lock(mutex_);
  // The record is not in the list yet: no name of the list is its own.
  if (nameTaken(record->fileName, nullptr)) {
    const std::string wanted = record->fileName;
    // The reference writes the advanced number back to the map: a second "a.jpg" becomes
    // "a~2.jpg", and a third starts at ~3 at once. A number freed by a removal is not tried again
    // for this name until clear.
    int& next = nextNumber_.try_emplace(folded(wanted), 2).first->second;
    std::string candidate = numbered(wanted, next++);
    while (nameTaken(candidate, nullptr)) candidate = numbered(wanted, next++);
    record->fileName = std::move(candidate);
  }
  countName(record->fileName, +1);
  records_.push_back(record);
  announce({Change::Kind::added, std::move(record), {}});
}

ImageStore::NameUse ImageStore::use(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const std::string key = folded(name);
  // Tested first, so a name that is reserved and was also given to a picture counts as the
  // program's.
  if (isReserved(key)) return NameUse::program;
  return names_.count(key) > 0 || handedOut_.count(key) > 0 ? NameUse::picture : NameUse::free;
}

bool ImageStore::remove(const ImageRecord* record) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(records_.begin(), records_.end(),
                                  [&](const RecordPtr& held) { return held.get() == record; });
  if (found == records_.end()) return false;
  // Moved out before the erase so that the record lives on for countName and the listener.
  RecordPtr removed = std::move(*found);
  records_.erase(found);
  countName(removed->fileName, -1);
  announce({Change::Kind::removed, std::move(removed), {}});
  return true;
}

// Name counts and "~n" numbers go with the list, so the same pictures listed again get the same
// names rather than higher numbers.
void ImageStore::clear() {
  const std::lock_guard lock(mutex_);
  records_.clear();
  names_.clear();
  nextNumber_.clear();
  announce({Change::Kind::reset, nullptr, {}});
}

std::size_t ImageStore::count() const {
  const std::lock_guard lock(mutex_);
  return records_.size();
}

bool ImageStore::empty() const {
  const std::lock_guard lock(mutex_);
  return records_.empty();
}

// The copied pointers keep the records alive for the caller even if they are removed meanwhile.
std::vector<ImageStore::RecordPtr> ImageStore::records() const {
  const std::lock_guard lock(mutex_);
  return records_;
}

// The predicate runs under the lock, so it must not call the store.
ImageStore::RecordPtr ImageStore::findFirst(
    const std::function<bool(const ImageRecord&)>& predicate) const {
  const std::lock_guard lock(mutex_);
  for (const auto& record : records_) {
    if (predicate(*record)) return record;
  }
  return nullptr;
}

void ImageStore::setUpdating(bool on) {
  const std::lock_guard lock(mutex_);
  // Set before announce, which would otherwise only mark the batch as pending again. With no
  // change pending, switching on sends nothing.
  updating_ = on;
  if (on && std::exchange(batchPending_, false)) {
    announce({Change::Kind::reset, nullptr, records_});
  }
}

// Takes no lock itself, since findFirst does.
ImageStore::RecordPtr ImageStore::find(std::int32_t recordNumber) const {
  return findFirst(
      [&](const ImageRecord& candidate) { return candidate.recordNumber == recordNumber; });
}

// With 3 passed, camera numbers 4 and 5 become 3 and 4; a record still numbered 3 would become 2.
// recordNumber is untouched, so find goes on working with the old numbers.
void ImageStore::renumberAfterDelete(std::uint32_t cameraNumber) {
  const std::lock_guard lock(mutex_);
  for (const auto& record : records_) {
    if (record->cameraNumber >= cameraNumber) --record->cameraNumber;
  }
}

std::uint32_t ImageStore::cameraNumber(const ImageRecord& record) const {
  const std::lock_guard lock(mutex_);
  return record.cameraNumber;
}

void ImageStore::refresh(const ImageRecord* record) {
  const std::lock_guard lock(mutex_);
  refreshLocked(record);
}

// The search turns the raw pointer into a shared one for the listener. It only compares addresses,
// and a record that is no longer in the list is ignored without an announcement.
void ImageStore::refreshLocked(const ImageRecord* record) {
  RecordPtr held;
  if (record) {
    for (const auto& candidate : records_) {
      if (candidate.get() == record) held = candidate;
    }
    if (!held) return;
  }
  announce({Change::Kind::changed, std::move(held), {}});
}

std::string ImageStore::fileName(const ImageRecord& record) const {
  const std::lock_guard lock(mutex_);
  return record.fileName;
}

ImageStore::Rename ImageStore::rename(ImageRecord& record, const std::string& name) {
  const std::lock_guard lock(mutex_);
  if (record.readOnly) return Rename::readOnly;
  if (nameTaken(name, &record)) return Rename::nameTaken;
  // The old name must be released before fileName changes, because the count is found by that
  // name. Nothing is announced here.
  countName(record.fileName, -1);
  record.fileName = name;
  countName(record.fileName, +1);
  return Rename::done;
}

ImageRecord::Thumbnail ImageStore::thumbnail(const ImageRecord& record) const {
  const std::lock_guard lock(mutex_);
  return *record.thumbnail;
}

// The caller's bitmap stays alive and unchanged after the lock is released, because later
// thumbnails and bars replace the record's pointer rather than the pixels.
std::shared_ptr<const ImageRecord::Thumbnail> ImageStore::thumbnailPixels(
    const ImageRecord& record) const {
  const std::lock_guard lock(mutex_);
  return record.thumbnail;
}

void ImageStore::setThumbnail(ImageRecord& record, const ImageRecord::Thumbnail& thumbnail) {
  // Copying the pixels before taking the lock keeps the lock short.
  auto pixels = std::make_shared<const ImageRecord::Thumbnail>(thumbnail);
  const std::lock_guard lock(mutex_);
  record.thumbnail = std::move(pixels);
}

void ImageStore::markTransferStarted(ImageRecord& record) {
  const std::lock_guard lock(mutex_);
  paintBottomBar(record, 255, 0, 0);
  // Calls refreshLocked because refresh would take the mutex a second time.
  refreshLocked(&record);
}

void ImageStore::markTransferred(ImageRecord& record) {
  const std::lock_guard lock(mutex_);
  paintBottomBar(record, 0, 0, 255);
  refreshLocked(&record);
}

void ImageStore::paintBottomBar(ImageRecord& record, std::uint8_t blue, std::uint8_t green,
                                std::uint8_t red) {
  // Paints a copy, since the current bitmap may be the grey one shared by all records or may be in
  // use for drawing.
  auto painted = std::make_shared<ImageRecord::Thumbnail>(*record.thumbnail);
  // Rows are stored bottom-up, so the bottom two come first: 2 * 288 = 576 bytes, or 192 pixels.
  for (int i = 0; i < 2 * ImageRecord::thumbnailRowBytes; i += 3) {
    (*painted)[i] = blue;
    (*painted)[i + 1] = green;
    (*painted)[i + 2] = red;
  }
  record.thumbnail = std::move(painted);
}

bool ImageStore::isReadOnly(const ImageRecord& record) const {
  const std::lock_guard lock(mutex_);
  return record.readOnly;
}

void ImageStore::setReadOnly(ImageRecord& record, bool readOnly) {
  const std::lock_guard lock(mutex_);
  // While this is true, rename refuses the record.
  record.readOnly = readOnly;
}

// The function must not call the store, as the lock is held, nor change fileName, as the name
// counts would not follow.
void ImageStore::withRecords(const std::function<void(ImageRecord&)>& f) {
  const std::lock_guard lock(mutex_);
  for (const auto& record : records_) f(*record);
}
