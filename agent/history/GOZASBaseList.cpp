#include "history/GOZASBaseList.h"

#include "zbaccess/PCFMessage.h"

GOZASRecord::GOZASRecord(std::int32_t command, PCFMessage* message, std::time_t startTime)
    : command_(command), message_(message), startTime_(startTime), arrival_(std::time(nullptr)) {}

GOZASRecord::~GOZASRecord() { delete message_; }

GOZASBaseList::~GOZASBaseList() {
  for (GOZASRecord* record : records_) delete record;
}

void GOZASBaseList::Append(GOZASRecord* record) {
  if (record != nullptr) records_.push_back(record);
}

void GOZASBaseList::check(int keep, int mainReader, int messageReader, int callReader) {
  std::list<GOZASRecord*> kept;
  while (static_cast<int>(kept.size()) < keep && !records_.empty()) {
    kept.push_front(records_.back());
    records_.pop_back();
  }
  const std::time_t now = std::time(nullptr);
  while (!records_.empty()) {
    GOZASRecord* record = records_.back();
    records_.pop_back();
    const bool read = (mainReader != 1 || record->mainRead) && (messageReader != 1 || record->messageDetailRead) &&
                      (callReader != 1 || record->callDetailRead);
    if (read || now - record->ArrivalTime() > kOverdueSeconds) {
      delete record;
    } else {
      kept.push_front(record);
    }
  }
  records_.swap(kept);
}
