// Accounting and statistics test helpers: messages built with the queue
// manager's own codec, and a table object that keeps the rows it is given.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "vog/RequestDetail.h"
#include "vog/wygoz.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace astest {

using zbm::pcf::Param;

// A PCF message of `command` with these parameters (the caller deletes it).
inline PCFMessage* Message(std::int32_t command, std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = command;
  m.params = std::move(params);
  const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
  auto* message = new PCFMessage(static_cast<std::int32_t>(bytes.size()));
  std::memcpy(message->Data(), bytes.data(), bytes.size());
  message->SetDataLength(static_cast<std::int32_t>(bytes.size()));
  return message;
}

inline Param Pair(std::int32_t id, std::int32_t a, std::int32_t b) { return Param::IntList(id, {a, b}); }
inline Param Pair64(std::int32_t id, std::int64_t a, std::int64_t b) {
  Param p;
  p.type = zbm::pcf::kInteger64List;
  p.id = id;
  p.ints64 = {a, b};
  return p;
}
// The common parameters of a one-minute interval.
inline std::vector<Param> Interval(std::vector<Param> more, const char* start = "10.00.00",
                                   const char* end = "10.01.00") {
  std::vector<Param> p = {Param::Str(2015, "QM1"), Param::Int(31, 910), Param::Str(2711, "2026-12-14"),
                          Param::Str(2712, start), Param::Str(2707, "2026-12-14"), Param::Str(2708, end)};
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

// Keeps a copy of every row handed to AddData.
class RowCollector : public wygoz {
 public:
  explicit RowCollector(unsigned rowSize) : wygoz(Request(), nullptr, nullptr), size_(rowSize) {
    SetRowSize(rowSize);
  }
  void TakeSample() override {}
  unsigned AddData(char* rows, int count) override {
    for (int i = 0; i < count; ++i) rows_.emplace_back(rows + i * size_, rows + (i + 1) * size_);
    return 0;
  }
  template <class Row>
  const Row& At(std::size_t i) const {
    return *reinterpret_cast<const Row*>(rows_.at(i).data());
  }
  std::size_t Count() const { return rows_.size(); }
  void Clear() { rows_.clear(); }

 private:
  // The framework object copies the request at construction.
  static RequestDetail* Request() {
    static RequestDetail request;
    return &request;
  }
  unsigned size_;
  std::vector<std::vector<char>> rows_;
};

// A fixed-width column as text, trailing blanks and everything from the
// first terminator dropped.
template <std::size_t N>
std::string Text(const char (&column)[N]) {
  std::string s(column, N);
  s = s.substr(0, s.find('\0'));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace astest
