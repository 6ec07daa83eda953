// The owning record lists of the accounting and statistics containers, oldest
// record first. A record keeps the accounting or statistics message it was
// built from, its arrival time and the read marks of the history consumers.
#ifndef HISTORY_GOZASBASELIST_H
#define HISTORY_GOZASBASELIST_H

#include <cstdint>
#include <ctime>
#include <list>

#include "foundation/PZMemoryManager.h"

class PCFMessage;

class GOZASRecord : public PZMemoryManager {
 public:
  // Takes ownership of `message` (may be null). Arrival time is now;
  // `startTime` is the interval start the message reports.
  GOZASRecord(std::int32_t command, PCFMessage* message, std::time_t startTime);
  GOZASRecord(const GOZASRecord&) = delete;
  GOZASRecord& operator=(const GOZASRecord&) = delete;
  virtual ~GOZASRecord();

  std::int32_t Command() const { return command_; }
  const PCFMessage* Message() const { return message_; }
  std::time_t StartTime() const { return startTime_; }
  std::time_t ArrivalTime() const { return arrival_; }
  void SetArrivalTime(std::time_t t) { arrival_ = t; }
  // Read marks (only go from 0 to 1).
  int mainRead = 0;
  int messageDetailRead = 0;
  int callDetailRead = 0;

 private:
  std::int32_t command_;
  PCFMessage* message_;  // owned
  std::time_t startTime_;
  std::time_t arrival_;
};

class GOZASBaseList {
 public:
  // A record unread by a required reader is still dropped after this long.
  static constexpr std::time_t kOverdueSeconds = 1800;

  GOZASBaseList() = default;
  GOZASBaseList(const GOZASBaseList&) = delete;
  GOZASBaseList& operator=(const GOZASBaseList&) = delete;
  // Deletes every record.
  ~GOZASBaseList();

  // Appends as the newest record; the list owns it from now on.
  void Append(GOZASRecord* record);
  // Keeps the `keep` newest records; of the older ones keeps those that a
  // required reader (word 1) has not read yet and that are not overdue,
  // deletes the rest. The order stays oldest to newest.
  void check(int keep, int mainReader, int messageReader, int callReader);

  std::size_t Count() const { return records_.size(); }
  const std::list<GOZASRecord*>& Records() const { return records_; }

 private:
  std::list<GOZASRecord*> records_;  // owned, oldest first
};

#endif  // HISTORY_GOZASBASELIST_H
