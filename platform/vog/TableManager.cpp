#include "vog/TableManager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "juv/ras1.h"
#include "vog/Framework.h"
#include "vog/RequestDetail.h"

RAS1_UNIT("TableManager");

WygozList::~WygozList() { std::free(items_); }

bool WygozList::Append(wygoz* object) {
  if (size_ == capacity_) {
    std::size_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
    void* block = std::realloc(items_, grown * sizeof(wygoz*));
    if (block == nullptr) return false;
    items_ = static_cast<wygoz**>(block);
    capacity_ = grown;
  }
  items_[size_++] = object;
  return true;
}

bool WygozList::Remove(wygoz* object) {
  for (std::size_t i = 0; i < size_; ++i) {
    if (items_[i] != object) continue;
    std::memmove(items_ + i, items_ + i + 1, (size_ - i - 1) * sizeof(wygoz*));
    --size_;
    return true;
  }
  return false;
}

struct TableManager::Impl {
  std::string application;
  std::string table;
  std::recursive_mutex mutex;  // guards list_
};

TableManager::TableManager(const char* application, const char* table) : impl_(new Impl) {
  impl_->application = application ? application : "";
  impl_->table = table ? table : "";
}

TableManager::~TableManager() { delete impl_; }

void TableManager::lock() { impl_->mutex.lock(); }
void TableManager::unlock() { impl_->mutex.unlock(); }
const char* TableManager::Application() const { return impl_->application.c_str(); }
const char* TableManager::Table() const { return impl_->table.c_str(); }

void TableManager::Shutdown() {
  for (;;) {
    // Taken off the list under the same hold that found it: the object
    // destroyed is the one found, even when its requester closes it now.
    lock();
    wygoz* object = list_.At(0);
    if (object != nullptr) list_.Remove(object);
    unlock();
    if (object == nullptr) break;
    object->RetireHandle();
    delete object;
  }
}

unsigned TableManager::RegisterWithManager(TableManager* manager) {
  if (manager == nullptr) return GOZ_STATUS_NO_MANAGER;
  std::string key = manager->impl_->table;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  vog::FrameworkState& state = vog::State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.tables.emplace(key, manager).second) {
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("Table %s is already registered", manager->impl_->table.c_str());
    return GOZ_STATUS_DUPLICATE_TABLE;
  }
  if (RAS1_FLAGS() & RAS1_STATE)
    RAS1_PRINTF("Registered table %s.%s", manager->impl_->application.c_str(), manager->impl_->table.c_str());
  return GOZ_STATUS_OK;
}

wygoz* TableManager::Open(RequestDetail* request, ContextInfo* context) {
  RequestDetail empty;
  if (request == nullptr) request = &empty;
  if (request->table.empty()) request->table = impl_->table;
  if (request->application.empty()) request->application = impl_->application;
  // The framework refuses a request whose comparison it does not know; no
  // table object ever sees one, so none may take it for some other compare.
  for (const RequestCondition& c : request->conditions) {
    if (c.oper >= IntfOper_EQ && c.oper <= IntfOper_GT) continue;
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("Request on %s refused: compare code %d of %s is unknown", impl_->table.c_str(),
                  static_cast<int>(c.oper), c.attribute.c_str());
    return nullptr;
  }
  ContextInfo noContext;
  wygoz* object = CreateInstance(request, context ? context : &noContext);
  if (object == nullptr) return nullptr;
  // Only a fully built object joins the list that pushes walk.
  lock();
  bool listed = list_.Append(object);
  unlock();
  if (!listed) {
    object->RetireHandle();
    delete object;
    return nullptr;
  }
  return object;
}

void TableManager::Close(wygoz* object) {
  if (object == nullptr) return;
  // Only the thread that takes the object off the list destroys it: a
  // request closed by its requester while the agent stops (Shutdown) or
  // from two threads at once is destroyed once, and the loser never touches
  // what the winner freed.
  lock();
  bool listed = list_.Remove(object);
  unlock();
  if (!listed) return;
  object->RetireHandle();
  delete object;
}
