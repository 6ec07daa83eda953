/*
 * Topic strings are kept in a hash table for lookup by id and, through the same entries, in a list
 * ordered by last use. Inserting or finding a string moves its entry to the newest end and renews
 * its reference time, so the oldest end is the place to trim. Trimming happens during an insert
 * when the table is full enough, and in a recycler thread when memory use is high. Methods whose
 * names end in Locked, and the two list helpers, expect the caller to hold the mutex.
 */
#include "requests/VYD_TopicStringCollection.h"

#include <cstring>
#include <ctime>
#include <new>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/Signals.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

RAS1_UNIT("VYD_TopicStringCollection");

VYD_TopicStringCollection* g_topicStrings = nullptr;

namespace {

std::int64_t WallSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// An id text names a topic only when it is the 40 hexadecimal digits of an
// id, blanks at most after them: read pair by pair, "0G" would name the
// byte "00" and an id with characters appended the id before them, and a
// request for a topic id nobody made would answer another topic.
bool IsIdText(const char* text) { return VYD_IsHexText(text, VYD_TopicString::kIdTextLength); }

}  // namespace

// The trailing parentheses set every bucket to null, so all chains start empty. Without a table
// nothing is ever linked, and lookups and inserts answer 0.
VYD_TopicStringCollection::VYD_TopicStringCollection(NowFunction now, InUseFunction inUse)
    : buckets_(new (std::nothrow) VYD_TopicString*[kBuckets]()),
      now_(now != nullptr ? now : &WallSeconds),
      inUse_(inUse != nullptr ? inUse : &PZMemoryManager_Topic::inUse) {
  if (buckets_ == nullptr && g_log != nullptr) g_log->LogMessage(3, "RWHashTable");
}

VYD_TopicStringCollection::~VYD_TopicStringCollection() {
  while (oldest_ != nullptr) ReleaseLocked(oldest_);
  delete[] buckets_;
}

std::int64_t VYD_TopicStringCollection::Now() const { return now_(); }

VYD_TopicString* VYD_TopicStringCollection::FindLocked(const unsigned char* id, std::uint32_t hash) const {
  // Different ids can share a chain, so all 20 bytes are compared. Hash 177621, for example, falls
  // in bucket 177621 % 8000 = 1621. The table must exist.
  for (VYD_TopicString* e = buckets_[hash % kBuckets]; e != nullptr; e = e->bucketNext_)
    if (std::memcmp(e->id_, id, VYD_TopicString::kIdBytes) == 0) return e;
  return nullptr;
}

void VYD_TopicStringCollection::AppendNewest(VYD_TopicString* entry) {
  entry->older_ = newest_;
  entry->newer_ = nullptr;
  if (newest_ != nullptr) newest_->newer_ = entry;
  newest_ = entry;
  if (oldest_ == nullptr) oldest_ = entry;
}

void VYD_TopicStringCollection::Unlink(VYD_TopicString* entry) {
  // A missing neighbour means the entry is at that end of the list, so the end pointer moves
  // instead.
  if (entry->older_ != nullptr) entry->older_->newer_ = entry->newer_;
  else oldest_ = entry->newer_;
  if (entry->newer_ != nullptr) entry->newer_->older_ = entry->older_;
  else newest_ = entry->older_;
  entry->older_ = entry->newer_ = nullptr;
}

void VYD_TopicStringCollection::ReleaseLocked(VYD_TopicString* entry) {
  // Walking by the address of each link lets the chain's head and its later entries be removed the
  // same way. The entry has to leave both chain and list before it is deleted.
  VYD_TopicString** link = &buckets_[entry->hash() % kBuckets];
  while (*link != nullptr && *link != entry) link = &(*link)->bucketNext_;
  if (*link == entry) *link = entry->bucketNext_;
  Unlink(entry);
  --count_;
  delete entry;
}

int VYD_TopicStringCollection::insert(char* topicString, char* idText, int idLength) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = Now();
  // The entry is made before the lookup because its constructor computes the id. From here on it
  // owns the string, so deleting it releases both.
  VYD_TopicString* fresh = new VYD_TopicString(topicString, nullptr, now);
  if (fresh == nullptr) {
    // The object could not be made: the string handed over is released all
    // the same, and nothing is cached.
    if (topicString != nullptr) PZMemoryManager_Topic::operator delete(topicString, std::strlen(topicString) + 1);
    return 0;
  }
  if (buckets_ == nullptr) {
    delete fresh;
    return 0;
  }
  const std::uint32_t hash = fresh->hash();
  VYD_TopicString* cached = FindLocked(fresh->id_, hash);
  int found = 0;
  if (cached != nullptr) {
    // A duplicate only refreshes the cached entry; the new one goes, together with the string
    // handed over.
    Unlink(cached);
    AppendNewest(cached);
    cached->updateRefDateTime(now);
    delete fresh;
    found = 1;
  } else {
    // Same test as count / 0.9 > buckets, without the division.
    if (count_ > kTrimAbove) ReleaseOldestLocked(100);
    // Linking follows the trim, which may change this bucket's head and must not release the new
    // entry. With 7201 entries found, 101 go and the new one makes 7101.
    fresh->bucketNext_ = buckets_[hash % kBuckets];
    buckets_[hash % kBuckets] = fresh;
    ++count_;
    AppendNewest(fresh);
    cached = fresh;
  }
  cached->getUUID(idText, idLength);
  return found;
}

int VYD_TopicStringCollection::getTopicstrByUUID(const char* idText, char* destination, std::size_t length,
                                                 std::size_t* fullLength) {
  if (!IsIdText(idText)) return 0;
  // The probe has no topic string; it only turns the id text into the bytes and hash to search
  // with.
  VYD_TopicString probe(nullptr, idText, 0);
  std::lock_guard<std::mutex> lock(mutex_);
  if (buckets_ == nullptr) return 0;
  VYD_TopicString* entry = FindLocked(probe.id(), probe.hash());
  if (entry == nullptr) return 0;
  Unlink(entry);
  AppendNewest(entry);
  entry->updateRefDateTime(Now());
  // The full length lets a caller notice a cut: a string of 250 characters with a 100-byte
  // destination gives 99 characters and a full length of 250.
  if (fullLength != nullptr) *fullLength = entry->topicLength_;
  if (destination != nullptr && length > 0) {
    // The callers' buffers are sized for the longest topic string a reply
    // carries; a longer one is cut, and the copy is always terminated.
    std::size_t copied = entry->topicLength_ < length - 1 ? entry->topicLength_ : length - 1;
    std::memset(destination, 0, length);
    if (copied > 0) std::memcpy(destination, entry->topicString_, copied);
  }
  return 1;
}

std::size_t VYD_TopicStringCollection::freeStorage(std::size_t count) {
  // The threshold is 20971520 bytes; below it nothing is released, however old.
  if (inUse_() < kRecycleThreshold) return 0;
  std::size_t released = freeStorageByTime();
  // Trimming by row is the fallback when no entry has reached the age limit. Each step takes the
  // lock for itself, so other calls may run between them.
  if (released == 0) released = freeStorageByRow(count);
  if (RAS1_FLAGS() & RAS1_DETAIL) {
    RAS1_PRINTF("%d topic string released from storage.", static_cast<int>(released));
    PZMemoryManager_Topic::displayMemoryUse();
  }
  return released;
}

std::size_t VYD_TopicStringCollection::freeStorageByRow(std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (buckets_ == nullptr) return 0;
  return ReleaseOldestLocked(count);
}

std::size_t VYD_TopicStringCollection::ReleaseOldestLocked(std::size_t count) {
  std::size_t released = 0;
  while (oldest_ != nullptr && (count == 0 || released <= count)) {
    ReleaseLocked(oldest_);
    ++released;
  }
  return released;
}

std::size_t VYD_TopicStringCollection::freeStorageByTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = Now();
  std::size_t released = 0;
  // The list is in order of last use, so the loop can stop at the first entry that is too young.
  // At time 5000 an entry last used at 3200 goes, and one used at 3201 stays.
  while (oldest_ != nullptr && now - oldest_->referenceTime_ >= kMaximumAgeSeconds) {
    ReleaseLocked(oldest_);
    ++released;
  }
  return released;
}

std::size_t VYD_TopicStringCollection::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void NotifyExit() {
  VYD_TopicStringCollection* cache = g_topicStrings;
  if (cache != nullptr) cache->Event().post();
}

std::int32_t TopicstrRecycleDaemon(void*) {
  RAS1_ENTRY("TopicstrRecycleDaemon");
  TolvaExceptionHandler::Get()->RegisterExit(&NotifyExit);
  SetSignalHandlers();
  // The earlier new-handler is saved before the replacement is installed, and is put back when the
  // loop ends.
  std::new_handler previous = std::get_new_handler();
  InstallZBNewHandler();
  for (;;) {
    // The pointer is read afresh in each round, so a cache that is gone by then ends the thread.
    VYD_TopicStringCollection* cache = g_topicStrings;
    if (cache == nullptr || TolvaExceptionHandler::Get()->IsShutdown()) break;
    cache->freeStorage(1000);
    // The wait paces the rounds in milliseconds; a result of 1 ends the loop, any other starts the
    // next trim.
    if (cache->Event().waitWithTimeout(120000) == 1) break;
  }
  std::set_new_handler(previous);
  return 0;
}
