// TableManager: one per table; creates the table objects of its requests and
// keeps the list of those that are open.
//
// The framework adds an object to the list once CreateInstance has returned
// it and removes it, under the manager's lock, before it destroys it, so a
// walk of the list under lock()/unlock() only sees live, fully built objects.
#pragma once

#include <cstddef>

#include "vog/wygoz.h"

// The open table objects of one table, in the order they were opened.
class WygozList {
 public:
  WygozList() = default;
  ~WygozList();
  WygozList(const WygozList&) = delete;
  WygozList& operator=(const WygozList&) = delete;

  std::size_t Size() const { return size_; }
  wygoz* At(std::size_t i) const { return i < size_ ? items_[i] : nullptr; }
  // Appends the object; false when no memory is left.
  bool Append(wygoz* object);
  // Removes the object; false when it is not in the list.
  bool Remove(wygoz* object);

 private:
  wygoz** items_ = nullptr;  // size_ used of capacity_; objects not owned
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Walks a WygozList; the list must not change during the walk (hold the
// manager's lock).
class WygozListIter {
 public:
  explicit WygozListIter(WygozList& list) : list_(list) {}
  // The next object, or null at the end.
  wygoz* Next() { return list_.At(next_++); }

 private:
  WygozList& list_;
  std::size_t next_ = 0;  // index of the object Next returns
};

class TableManager {
 public:
  TableManager(const char* application, const char* table);
  TableManager(const TableManager&) = delete;
  TableManager& operator=(const TableManager&) = delete;

  // Slot order: deleting destructor, Shutdown, CreateInstance.
  virtual ~TableManager();
  // Closes every open object of the table (waiting for their users) and
  // destroys them.
  virtual void Shutdown();
  // Makes the table object of a new request, or null when it cannot.
  virtual wygoz* CreateInstance(RequestDetail* request, ContextInfo* context) = 0;

  // Makes the table known to the framework under its application and name.
  // The manager must then live until the process ends. Returns 0, or a
  // non-zero status (null manager, name already registered).
  static unsigned RegisterWithManager(TableManager* manager);

  // Guards the list of open objects; recursive for the holding thread.
  void lock();
  void unlock();
  WygozList& List() { return list_; }

  const char* Application() const;
  const char* Table() const;

  // --- framework side ---
  // Creates an object for the request and adds it to the open list. Null
  // when CreateInstance refused, or when a condition's compare code is none
  // of IntfOper_EQ..IntfOper_GT (the request is refused before any object
  // is made).
  wygoz* Open(RequestDetail* request, ContextInfo* context);
  // Removes the object from the open list, waits until no thread uses it and
  // destroys it. An object no longer on the list (closed already, by
  // Shutdown or another thread) is left alone and not touched.
  void Close(wygoz* object);

 private:
  struct Impl;  // names and the lock (TableManager.cpp)
  Impl* impl_;  // owned
  WygozList list_;
};
