/*
 * Forwards reads and writes to a shared ProfileStore, which does the locking and the file work.
 * Copies of a Profile point to the same store, and a Batch brackets a run of writes between
 * beginBatch() and endBatch().
 */
#include "platform/Profile.h"

#include "platform/ProfileStore.h"

namespace platform {

Profile::Profile(const std::string& fileName)
    : name_(fileName), store_(ProfileStore::open(fileName)) {}

Profile::Profile(const Profile& other) = default;
Profile& Profile::operator=(const Profile& other) = default;
Profile::~Profile() = default;

bool Profile::containsApplication(const std::string& application) const {
  return store_->containsApplication(application);
}

bool Profile::containsKey(const std::string& application, const std::string& key) const {
  return store_->containsKey(application, key);
}

std::int32_t Profile::integer(const std::string& application, const std::string& key) const {
  return store_->integer(application, key);
}

std::string Profile::text(const std::string& application, const std::string& key) const {
  return store_->text(application, key);
}

void Profile::setInteger(const std::string& application, const std::string& key,
                         std::int32_t value) {
  store_->set(application, key, value);
}

void Profile::setText(const std::string& application, const std::string& key,
                      const std::string& value) {
  store_->set(application, key, value);
}

// The batch holds the store itself, so it may outlive the Profile it was made from.
Profile::Batch::Batch(Profile& profile) : store_(profile.store_) { store_->beginBatch(); }

Profile::Batch::~Batch() {
  if (open_) store_->endBatch(false);
}

void Profile::Batch::commit() {
  if (!open_) return;
  // Cleared first: if endBatch() throws, the destructor must not end the same batch again.
  open_ = false;
  store_->endBatch(true);
}

}  // namespace platform
