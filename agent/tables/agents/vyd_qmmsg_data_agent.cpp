#include "tables/agents/vyd_qmmsg_data_agent.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "juv/ras1.h"
#include "engine/MessageManRequest.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_MsgManipulate.h"
#include "tables/common/TableAgentCommon.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("vyd_qmmsg_data_agent");

namespace {

// A character converter of one CCSID, closed by the destructor; none when
// not wanted or when ICU has no converter for it.
class Converter {
 public:
  Converter(std::int32_t ccsid, bool wanted) {
    if (!wanted) return;
    UErrorCode error = U_ZERO_ERROR;
    // The queue manager's name for GB 18030 reaches ICU under its older one.
    converter_ = ucnv_openCCSID(ccsid == 5488 ? 1392 : ccsid, UCNV_IBM, &error);
    if (U_FAILURE(error) && converter_ != nullptr) {
      ucnv_close(converter_);
      converter_ = nullptr;
    }
  }
  ~Converter() {
    if (converter_ != nullptr) ucnv_close(converter_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  UConverter* get() const { return converter_; }

 private:
  UConverter* converter_ = nullptr;
};

// The code point of bytes that make no character: shift or escape bytes
// with nothing behind them (the shift-in that closes a stateful text), or
// the leading part of a shift run longer than a chunk.
constexpr UChar32 kNoCharacter = -1;

// One decoded character: its code point and the bytes it came from.
struct Character {
  UChar32 codePoint;
  const char* start;
  const char* end;
};

// Steps over the characters of one copy's data. Characters decoded but not
// yet taken into a chunk wait in front, so no byte is ever decoded twice
// (a converter with shift states would read it differently the second
// time).
class CharacterStream {
 public:
  CharacterStream(UConverter* converter, const char* data, std::int32_t length)
      : converter_(converter), position_(data), end_(data + length) {}

  // The next character; false at the end of the data or when it cannot be
  // decoded (then failed() tells).
  bool Next(Character* out) {
    if (!waiting_.empty()) {
      *out = waiting_.front();
      waiting_.pop_front();
      return true;
    }
    if (position_ >= end_ || failed_) return false;
    UErrorCode error = U_ZERO_ERROR;
    const char* start = position_;
    const UChar32 c = ucnv_getNextUChar(converter_, &position_, end_, &error);
    if (error == U_INDEX_OUTOFBOUNDS_ERROR && position_ > start && position_ <= end_) {
      // Bytes that only set a state and end the data: they are part of the
      // message and are shown, as bytes without a character.
      *out = Character{kNoCharacter, start, position_};
      return true;
    }
    if (U_FAILURE(error) || position_ <= start) {
      failed_ = true;
      return false;
    }
    *out = Character{c, start, position_};
    return true;
  }
  // Gives characters back, the last given first in line.
  void PutBack(const Character& c) { waiting_.push_front(c); }
  bool failed() const { return failed_; }
  bool HasWaiting() const { return !waiting_.empty(); }

 private:
  UConverter* converter_;
  const char* position_;
  const char* end_;
  std::deque<Character> waiting_;
  bool failed_ = false;
};

// The UTF-8 form of a code point (at most 4 bytes); U+0000 stays a zero byte.
std::string Utf8(UChar32 c) {
  if (c == kNoCharacter) return std::string();
  char bytes[U8_MAX_LENGTH];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), n, U8_MAX_LENGTH, c, error);
  if (error) return "\xEF\xBF\xBD";
  return std::string(bytes, static_cast<std::size_t>(n));
}

}  // namespace

void vyd_qmmsg_data_agent::formatContent(char* column, int columnLength, const char* text, int textLength) {
  std::memset(column, 0, static_cast<std::size_t>(columnLength));
  if (textLength > columnLength - 2) textLength = columnLength - 2;
  if (textLength < 0) textLength = 0;
  column[0] = '*';
  if (textLength > 0) std::memcpy(column + 1, text, static_cast<std::size_t>(textLength));
  VYDreplaceChar(column + 1, '\0', ' ', textLength);
  column[1 + textLength] = '*';
}

void vyd_qmmsg_data_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmmsg_data_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  index_.Clear();
  user_.Clear();
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (index_.Take(groups, info)) continue;
    if (info != nullptr && info->valueLength >= 1) user_.Take(info, "JYXUID");
  }
  index_.Finish();
}

void vyd_qmmsg_data_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmmsg_data_agent::TakeSampleDestructor"); }

// The contents request keeps only a head of each copy: it must hold every
// byte the dump shows, the characters of its last row, the one looked at
// past them, and a byte beyond so that a cut message still says so.
static_assert(vyd_qmmsg_data_agent::kDumpBytes + 2 * vyd_qmmsg_data_agent::kChunkBytes <
                  MessageManRequest::kContentsDataBytes,
              "the contents request keeps less than the dump shows");

void vyd_qmmsg_data_agent::DumpMessage(vyd_qmmsg_data_row& row, const ZBMessage& stored,
                                       const ZBMessage* converted) {
  row.char_ccsid = stored.CodedCharSetId();
  row.cnvr_ccsid = converted != nullptr ? converted->CodedCharSetId() : 0;
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("The original or converted msg won't be traced any more.\n");
  const auto* data = reinterpret_cast<const char*>(stored.Data());
  const std::int32_t length = data != nullptr ? stored.DataLength() : 0;
  if (length <= 0) return;

  Converter storedConverter(row.char_ccsid, true);
  CharacterStream storedChars(storedConverter.get(), data, length);
  std::int32_t convertedLength = -1;
  const char* convertedData = nullptr;
  if (converted != nullptr && converted->Data() != nullptr) {
    convertedData = reinterpret_cast<const char*>(converted->Data());
    convertedLength = converted->DataLength();
  } else if (converted != nullptr) {
    convertedLength = 0;
  }
  Converter convertedConverter(row.cnvr_ccsid, converted != nullptr);
  CharacterStream convertedChars(convertedConverter.get(), convertedData != nullptr ? convertedData : "",
                                 convertedLength > 0 ? convertedLength : 0);

  std::int32_t displacement = 0;
  bool more = true;
  while (displacement < length && displacement < kDumpBytes && more) {
    const char* chunk = data + displacement;
    std::int32_t chunkLength = 0;
    int characters = 0;
    if (storedConverter.get() != nullptr) {
      // Whole characters, at most 16 bytes of them.
      std::vector<Character> taken;
      Character c;
      while (storedChars.Next(&c)) {
        if (c.end - chunk > kChunkBytes) {
          if (taken.empty()) {
            // Shift or escape bytes may run on in front of a character
            // longer than a chunk (a stateful character set decodes
            // "SO SI SO SI ... A" as the one character A). The run takes
            // rows of its own, without text, so that the character and
            // every byte behind it are still shown.
            const char* split = c.end - kChunkBytes;
            if (split - c.start > kChunkBytes) split = c.start + kChunkBytes;
            taken.push_back(Character{kNoCharacter, c.start, split});
            storedChars.PutBack(Character{c.codePoint, split, c.end});
          } else {
            storedChars.PutBack(c);
          }
          break;
        }
        taken.push_back(c);
        if (RAS1_FLAGS() & RAS1_DETAIL)
          RAS1_PRINTF("pEnd in while %d is 0x%02x\n", static_cast<int>(taken.size()),
                      static_cast<unsigned>(static_cast<unsigned char>(*(c.end - 1))));
        if (c.end - data >= length) break;
      }
      // The UTF-8 text must leave room for its stars: drop characters from
      // the end (they start the next chunk), keeping at least the first.
      std::vector<std::string> utf8;
      std::size_t total = 0;
      for (const Character& t : taken) {
        utf8.push_back(Utf8(t.codePoint));
        total += utf8.back().size();
      }
      while (taken.size() > 1 && total >= static_cast<std::size_t>(kTextBytes)) {
        total -= utf8.back().size();
        utf8.pop_back();
        storedChars.PutBack(taken.back());
        taken.pop_back();
      }
      // Past a character that cannot be decoded the dump ends, once the
      // characters decoded before it are shown.
      if (storedChars.failed() && !storedChars.HasWaiting()) more = false;
      if (taken.empty()) {
        // Nothing decodable here: the dump ends with the rows before it.
        break;
      }
      chunkLength = static_cast<std::int32_t>(taken.back().end - chunk);
      for (const Character& t : taken)
        if (t.codePoint != kNoCharacter) ++characters;
      std::string text;
      for (const std::string& s : utf8) text += s;
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("numUTF8 is %d\n", static_cast<int>(text.size()));
      formatContent(row.uchar_data, sizeof row.uchar_data, text.data(), static_cast<int>(text.size()));
      std::memcpy(row.char_data, "*                *  ", sizeof row.char_data);
      VYD_CharDots(row.char_data + 1, chunk, chunkLength);
      VYD_HexToChars(row.hex_data, reinterpret_cast<const unsigned char*>(chunk), sizeof row.hex_data, chunkLength,
                     0);
    } else {
      chunkLength = length - displacement < 4 ? length - displacement : 4;
      VYD_HexToChars(row.hex_data, reinterpret_cast<const unsigned char*>(chunk), sizeof row.hex_data, chunkLength,
                     0);
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Try get Converter of UTF32(for character data) failed.\n");
    }

    if (convertedConverter.get() != nullptr && convertedLength >= 0) {
      std::string text;
      Character c;
      for (int i = 0; i < characters && convertedChars.Next(&c);) {
        if (c.codePoint == kNoCharacter) continue;  // pairs with no character of the stored copy
        ++i;
        const std::string piece = Utf8(c.codePoint);
        if (text.size() + piece.size() <= static_cast<std::size_t>(kTextBytes)) text += piece;
      }
      formatContent(row.ucnvr_data, sizeof row.ucnvr_data, text.data(), static_cast<int>(text.size()));
    } else if (RAS1_FLAGS() & RAS1_DETAIL) {
      RAS1_PRINTF(
          "Try get Converter of UTF32(for converted data) failed. Or the converted length(totCLen=%d) < 0.\n",
          static_cast<int>(convertedLength));
    }

    char disp[16];
    std::snprintf(disp, sizeof disp, "%04X", static_cast<unsigned>(displacement));
    std::memcpy(row.disp, disp, sizeof row.disp);
    if (RAS1_FLAGS() & RAS1_DETAIL) {
      RAS1_PRINTF("before AddData() original ccsid is %d", static_cast<int>(row.char_ccsid));
      RAS1_PRINTF("before AddData() converted ccsid is %d", static_cast<int>(row.cnvr_ccsid));
    }
    AddData(reinterpret_cast<char*>(&row), 1);
    displacement += chunkLength;
  }
  if (more && displacement >= kDumpBytes && displacement < length) {
    // The rest is not shown: the status row says so.
    BlankColumn(row.disp, sizeof row.disp);
    BlankColumn(row.char_data, sizeof row.char_data);
    BlankColumn(row.hex_data, sizeof row.hex_data);
    BlankColumn(row.uchar_data, sizeof row.uchar_data);
    BlankColumn(row.ucnvr_data, sizeof row.ucnvr_data);
    row.status = kVYD_AnswerCut;
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}

void vyd_qmmsg_data_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmmsg_data_agent::TakeSample");
  if (origin_ == nullptr) return;
  if (RAS1_FLAGS() & RAS1_FLOW) {
    const char* node = origin_->OriginNode();
    int n = 0;
    while (n < 128 && node[n] != ' ' && node[n] != '\0') ++n;
    RAS1_PRINTF("Message Contents (QMMSG_DATA) request for %.*s\n  QName(%s)\n  MsgID(%s)\n  Correlid(%s)\n  ZBMD CRC(%s)",
                n, node, index_.queueName, index_.msgId, index_.correlId, index_.tag);
  }
  if (!index_.Complete()) {
    if (g_log != nullptr) g_log->LogMessage(61, "vyd_qmmsg_data_agent");
    return;
  }

  vyd_qmmsg_data_row row;
  std::memset(&row, 0, sizeof row);
  BlankColumn(row.disp, sizeof row.disp);
  BlankColumn(row.char_data, sizeof row.char_data);
  BlankColumn(row.hex_data, sizeof row.hex_data);
  BlankColumn(row.cnvrt_data, sizeof row.cnvrt_data);
  BlankColumn(row.jyxpwd, sizeof row.jyxpwd);
  BlankColumn(row.uchar_data, sizeof row.uchar_data);
  BlankColumn(row.ucnvr_data, sizeof row.ucnvr_data);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  index_.FillColumns(row.qname, row.msgid, row.correlid, row.zbmd_crc);
  row.cnvrt_stat = -1;
  std::memcpy(row.jyxuid, user_.bytes, 16);

  MessageManRequest* request = nullptr;
  row.status = ManipulateIndexedMessage(&request, kMsgContents, origin_, index_, user_);
  if (request != nullptr) row.cnvrt_stat = request->ConversionReason();
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("VYD_MsgManipulate() returns:%d, msgData.cnvrt_stat=%d", static_cast<int>(row.status),
                static_cast<int>(row.cnvrt_stat));
  if (row.status != 0) {
    if (RAS1_FLAGS() & RAS1_DETAIL) {
      RAS1_PRINTF("before AddData() with msgData.status, original ccsid is %d", static_cast<int>(row.char_ccsid));
      RAS1_PRINTF("before AddData() with msgData.status, converted ccsid is %d", static_cast<int>(row.cnvr_ccsid));
    }
    AddData(reinterpret_cast<char*>(&row), 1);
  } else if (request != nullptr && !request->Messages().empty()) {
    const std::vector<ZBMessage*>& copies = request->Messages();
    DumpMessage(row, *copies[0], copies.size() > 1 ? copies[1] : nullptr);
  }
  VYD_FreeData9(request);
}
