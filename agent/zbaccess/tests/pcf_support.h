// Test support for the PCF message tests: raw PCF bytes written by hand (in
// either byte order, so fixtures do not come from the code under test), a
// message log on temporary files, and a clean exception handler.
#pragma once

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "captured_log.h"
#include "foundation/ConfigFacts.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"

namespace pcftest {

// PCF bytes built field by field.
class Raw {
 public:
  explicit Raw(bool bigEndian = false) : big_(bigEndian) {}

  Raw& I32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
      int shift = big_ ? 8 * (3 - i) : 8 * i;
      b_.push_back(static_cast<unsigned char>(u >> shift));
    }
    return *this;
  }
  Raw& I64(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
      int shift = big_ ? 8 * (7 - i) : 8 * i;
      b_.push_back(static_cast<unsigned char>(u >> shift));
    }
    return *this;
  }
  // `text` then blanks up to `width` bytes.
  Raw& Chars(const std::string& text, std::size_t width) {
    b_.insert(b_.end(), text.begin(), text.end());
    for (std::size_t i = text.size(); i < width; ++i) b_.push_back(' ');
    return *this;
  }
  static std::int32_t Pad4(std::size_t n) { return static_cast<std::int32_t>((n + 3) & ~std::size_t{3}); }

  Raw& Header(std::int32_t type, std::int32_t command, std::int32_t count, std::int32_t compCode = 0,
              std::int32_t reason = 0, std::int32_t seq = 1, std::int32_t control = 1) {
    return I32(type).I32(36).I32(1).I32(command).I32(seq).I32(control).I32(compCode).I32(reason).I32(count);
  }
  Raw& Int(std::int32_t id, std::int32_t v) { return I32(3).I32(16).I32(id).I32(v); }
  Raw& Str(std::int32_t id, const std::string& text, std::int32_t ccsid = 0) {
    I32(4).I32(20 + Pad4(text.size())).I32(id).I32(ccsid).I32(static_cast<std::int32_t>(text.size()));
    return Chars(text, static_cast<std::size_t>(Pad4(text.size())));
  }
  Raw& IntList(std::int32_t id, const std::vector<std::int32_t>& v) {
    I32(5).I32(16 + 4 * static_cast<std::int32_t>(v.size())).I32(id).I32(static_cast<std::int32_t>(v.size()));
    for (std::int32_t x : v) I32(x);
    return *this;
  }
  Raw& StrList(std::int32_t id, const std::vector<std::string>& items, std::int32_t width, std::int32_t ccsid = 0) {
    auto n = static_cast<std::int32_t>(items.size());
    I32(6).I32(24 + n * width).I32(id).I32(ccsid).I32(n).I32(width);
    for (const auto& s : items) Chars(s, static_cast<std::size_t>(width));
    return *this;
  }
  Raw& Bytes(std::int32_t id, const std::string& bytes) {
    I32(9).I32(16 + Pad4(bytes.size())).I32(id).I32(static_cast<std::int32_t>(bytes.size()));
    return Chars(bytes, static_cast<std::size_t>(Pad4(bytes.size())));
  }
  Raw& Group(std::int32_t id, std::int32_t count) { return I32(20).I32(16).I32(id).I32(count); }
  Raw& Int64(std::int32_t id, std::int64_t v) { return I32(23).I32(24).I32(id).I32(0).I64(v); }
  Raw& Int64List(std::int32_t id, const std::vector<std::int64_t>& v) {
    I32(25).I32(16 + 8 * static_cast<std::int32_t>(v.size())).I32(id).I32(static_cast<std::int32_t>(v.size()));
    for (std::int64_t x : v) I64(x);
    return *this;
  }

  const std::vector<unsigned char>& bytes() const { return b_; }
  std::vector<unsigned char>& bytes() { return b_; }
  std::int32_t size() const { return static_cast<std::int32_t>(b_.size()); }

 private:
  bool big_;
  std::vector<unsigned char> b_;
};

// A received message holding `bytes` with that encoding and CCSID, taken
// over by a PCFMessage (which translates it).
inline PCFMessage* Receive(const std::vector<unsigned char>& bytes, std::int32_t encoding = 546,
                           std::int32_t ccsid = 0) {
  ZBMessage received(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  received.SetEncoding(encoding);
  received.SetCodedCharSetId(ccsid);
  auto* msg = new PCFMessage(0);
  *msg << received;
  return msg;
}

// `bytes` as a PCFMessage, not translated: written into a message's buffer
// (a copy of a received message would be translated).
inline PCFMessage* Wrap(const std::vector<unsigned char>& bytes, std::int32_t encoding = 546, std::int32_t ccsid = 0) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  auto* m = new PCFMessage(size);
  if (size > 0) std::memcpy(m->Data(), bytes.data(), bytes.size());
  m->SetDataLength(size);
  m->SetApplicationData(0, size);
  m->SetEncoding(encoding);
  m->SetCodedCharSetId(ccsid);
  return m;
}

// Text in a code page, through ICU (a real converter, independent of the
// agent's own tables).
inline std::string Encode(const std::string& text, const char* codepage) {
  UErrorCode status = U_ZERO_ERROR;
  char out[1024];
  int32_t n = ucnv_convert(codepage, "US-ASCII", out, sizeof out, text.data(), static_cast<int32_t>(text.size()),
                           &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return std::string(out, static_cast<std::size_t>(n));
}

using zbtest::CapturedLog;

// Every test starts and ends with nothing registered and no connection.
class PcfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TolvaExceptionHandler::Get()->Remove();
    ConfigFacts::Reset();
  }
  void TearDown() override {
    TolvaExceptionHandler::Get()->Remove();
    ConfigFacts::Reset();
  }
  static TolvaExceptionHandler* H() { return TolvaExceptionHandler::Get(); }
};

// The message's data as bytes.
inline std::vector<unsigned char> DataOf(const PCFMessage& m) {
  return std::vector<unsigned char>(m.Data(), m.Data() + m.DataLength());
}

}  // namespace pcftest
