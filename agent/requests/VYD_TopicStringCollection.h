// The process-wide topic-string cache. Topic strings can be far longer than
// a table column, so the topic inquiries report a topic by the 40-character
// id text of its SHA-1 digest and keep the string here; a later request that
// names the topic by that id finds the string again. The recycler thread
// keeps the cache's memory in bounds.
//
// Every operation holds the collection's lock for its whole run; the
// in-use counter of PZMemoryManager_Topic is read without it.
#ifndef REQUESTS_VYD_TOPICSTRINGCOLLECTION_H
#define REQUESTS_VYD_TOPICSTRINGCOLLECTION_H

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "foundation/PZEvent.h"
#include "foundation/PZMemoryManager.h"
#include "requests/VYD_TopicString.h"

class VYD_TopicStringCollection : public PZMemoryManager {
 public:
  static constexpr int kBuckets = 8000;
  // An insert finding more than this many entries first trims the oldest.
  static constexpr std::size_t kTrimAbove = 7200;
  // Entries unused this long go first when the recycler trims.
  static constexpr std::int64_t kMaximumAgeSeconds = 1800;
  // The recycler trims only while the cache takes at least this much.
  static constexpr std::uint32_t kRecycleThreshold = 0x1400000;

  // Time in seconds and topic-cache bytes in use; injectable for tests.
  using NowFunction = std::int64_t (*)();
  using InUseFunction = std::uint32_t (*)();

  // Null functions take the real clock and PZMemoryManager_Topic::inUse.
  explicit VYD_TopicStringCollection(NowFunction now = nullptr, InUseFunction inUse = nullptr);
  // Deletes every entry.
  ~VYD_TopicStringCollection();
  VYD_TopicStringCollection(const VYD_TopicStringCollection&) = delete;
  VYD_TopicStringCollection& operator=(const VYD_TopicStringCollection&) = delete;

  // Takes over `topicString` (made by VYD_TopicString::CopyTopicString; it
  // is released here in every case) and writes its id text into `idText`
  // (getUUID with `idLength`, 41 for the whole id). 1 when the string was
  // cached already, 0 when it was added, or without a table (then `idText`
  // is untouched). The entry becomes the most recently used.
  int insert(char* topicString, char* idText, int idLength);

  // Looks the topic up by its id text. When cached: the entry becomes the
  // most recently used, `destination` receives the topic string, cut to
  // length - 1 characters and always terminated, *fullLength (when given)
  // the string's whole length, and the answer is 1. Else 0. A null, empty
  // or blank-led id, or one that is not 40 hexadecimal digits (trailing
  // blanks aside), answers 0 at once.
  int getTopicstrByUUID(const char* idText, char* destination, std::size_t length,
                        std::size_t* fullLength = nullptr);

  // The recycler's step: only while the cache takes kRecycleThreshold bytes
  // or more, releases entries by age, and when none was old enough, by row
  // (`count`). Returns the number released.
  std::size_t freeStorage(std::size_t count);
  // Releases entries from the least recently used end while there is one
  // and (count is 0 or not more than count were released yet): a count of
  // 100 releases up to 101. Returns their number.
  std::size_t freeStorageByRow(std::size_t count);
  // Releases the entries unused for kMaximumAgeSeconds or more.
  std::size_t freeStorageByTime();

  std::size_t Size() const;
  // Posted at shutdown to stop the recycler.
  PZEvent& Event() { return event_; }

 private:
  VYD_TopicString* FindLocked(const unsigned char* id, std::uint32_t hash) const;
  void AppendNewest(VYD_TopicString* entry);
  void Unlink(VYD_TopicString* entry);
  // Takes the entry out of its bucket and the list and deletes it.
  void ReleaseLocked(VYD_TopicString* entry);
  // freeStorageByRow's loop, the lock held.
  std::size_t ReleaseOldestLocked(std::size_t count);
  std::int64_t Now() const;

  mutable std::mutex mutex_;          // guards the buckets, the list and reference times
  VYD_TopicString** buckets_;         // kBuckets chains; null when it could not be made
  std::size_t count_ = 0;             // entries in the table (and the list)
  VYD_TopicString* oldest_ = nullptr; // least recently used end of the list
  VYD_TopicString* newest_ = nullptr; // most recently used end
  NowFunction now_;
  InUseFunction inUse_;
  PZEvent event_;
};

// The process-wide cache; null when none (not made, or shut down).
extern VYD_TopicStringCollection* g_topicStrings;

// Thread routine of the recycler (argument unused): trims g_topicStrings
// (freeStorage with 1000) at once and then every 120 seconds, until the
// collection's event is posted or the collection is gone. Returns 0.
std::int32_t TopicstrRecycleDaemon(void* argument);
// Posts the collection's event, when there is one.
void NotifyExit();

#endif  // REQUESTS_VYD_TOPICSTRINGCOLLECTION_H
