#include "JqtReadProps.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include <cstring>

#include "CxFile.h"
#include "CxStringBuff.h"
#include "CxStringPairs.h"
#include "JqtObjCfg.h"

namespace fyrccl {

namespace {

enum State {
    kLineStart = 1,
    kLeadingBlanks,
    kComment,
    kKey,
    kKeyEscape,
    kBlanksAfterKey,
    kBlanksAfterSeparator,
    kValue,
    kValueEscape,
    kContinuation,
    kHex1,
    kHex2,
    kHex3,
    kHex4,
    kDone,
    kFailed,
};

// A properties file is a few kilobytes; anything near this is not one.
constexpr int64_t kMaxPropsFileSize = 16 * 1024 * 1024;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == 11 || c == 12; }
bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the file through a block buffer; the machine sees one byte at a time.
class ByteSource {
  public:
    ByteSource(int fd, int64_t limit) : fd_(fd), left_(limit) {}
    // Editors on Windows put a byte order mark before the text; read as
    // bytes it would become part of the first key and file that entry
    // under a name nobody asks for.
    CxError SkipByteOrderMark() {
        CxError e = Fill();
        if (CxErrorIsOk(e) && len_ >= 3 && std::memcmp(buf_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
        return e;
    }
    // 1 byte read, 0 end of file, -1 error (in *error). A file that grows
    // past the limit while it is read fails with 'p' EFBIG.
    int Next(char* c, CxError* error) {
        if (pos_ == len_) {
            CxError e = Fill();
            if (!CxErrorIsOk(e)) {
                *error = e;
                return -1;
            }
            if (len_ == 0) return 0;
        }
        *c = buf_[pos_++];
        return 1;
    }

  private:
    // Reads the next block; at the end of the file the block is empty.
    CxError Fill() {
        size_t n = 0;
        CxError e = CxFileRead(fd_, buf_, sizeof buf_, &n);
        if (CxErrorIsOk(e) && static_cast<int64_t>(n) > left_) e = CxErrorRuntime(EFBIG);
        if (!CxErrorIsOk(e)) return e;
        left_ -= static_cast<int64_t>(n);
        pos_ = 0;
        len_ = n;
        return e;
    }

    int fd_;
    int64_t left_;  // bytes the file may still yield
    char buf_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
};

struct Reader {
    CxStringPairs* target;
    CxStringBuff key{};
    CxStringBuff value{};
    int accumulator = 0;
    // A leading surrogate from a \u escape, held until the next escape
    // shows whether it opens a pair (0: none). The file stores characters
    // beyond U+FFFF as two escapes, one per UTF-16 unit; written one by one
    // they would make no valid UTF-8.
    int pendingLead = 0;

    // Writes a held leading surrogate as it stands: it opens no pair.
    bool FlushLead() {
        const int lead = pendingLead;
        pendingLead = 0;
        return lead == 0 || CxStringBuffAppendCodePoint(&value, static_cast<uint32_t>(lead));
    }

    bool Store() {
        if (!FlushLead()) return false;
        const char* k = key.data ? key.data : "";
        const char* v = value.data ? value.data : "";
        if (target != nullptr) return CxStringPairsSet(target, k, v);
        const char* dot = std::strrchr(k, '.');
        if (dot == nullptr || dot == k || dot[1] == '\0') return false;
        CxStringBuff node{};
        bool ok = CxStringBuffAppendBytes(&node, k, static_cast<int32_t>(dot - k)) &&
                  JqtSetObjCfgPropByName(node.data, dot + 1, v);
        CxStringBuffFree(&node);
        return ok;
    }

    // Keys and values are handed on as terminated texts: a zero byte in one
    // would store a shorter key or value than the file holds.
    State AppendKey(char c, State next) { return c != '\0' && CxStringBuffAppendChar(&key, c) ? next : kFailed; }
    State AppendValue(char c, State next) {
        return c != '\0' && FlushLead() && CxStringBuffAppendChar(&value, c) ? next : kFailed;
    }
    State StoreAndRestart() { return Store() ? kLineStart : kFailed; }

    State Hex(char c, int weight, State next) {
        int d = HexValue(static_cast<unsigned char>(c));
        if (d < 0) return kFailed;
        accumulator += d * weight;
        if (next != kValue) return next;
        if (accumulator == 0) return kFailed;  // \u0000: a zero byte as well
        const bool lead = accumulator >= 0xD800 && accumulator <= 0xDBFF;
        const bool trail = accumulator >= 0xDC00 && accumulator <= 0xDFFF;
        uint32_t point = static_cast<uint32_t>(accumulator);
        if (trail && pendingLead != 0) {
            point = 0x10000 + ((static_cast<uint32_t>(pendingLead) - 0xD800) << 10) + (point - 0xDC00);
            pendingLead = 0;
        }
        if (!FlushLead()) return kFailed;
        if (lead) {
            pendingLead = accumulator;
            return kValue;
        }
        return CxStringBuffAppendCodePoint(&value, point) ? kValue : kFailed;
    }

    State Step(State s, char c) {
        switch (s) {
            case kLineStart:
                if (IsBlank(c)) return kLeadingBlanks;
                if (c == '!' || c == '#') return kComment;
                if (IsLineEnd(c)) return kLineStart;
                return AppendKey(c, kKey);
            case kLeadingBlanks:
                if (IsBlank(c)) return kLeadingBlanks;
                if (c == '!' || c == '#') return kComment;
                if (IsLineEnd(c)) return kLineStart;
                if (c == '=' || c == ':') return kFailed;
                return AppendKey(c, kKey);
            case kComment:
                return IsLineEnd(c) ? kLineStart : kComment;
            case kKey:
                if (c == '\\') return kKeyEscape;
                if (IsBlank(c)) return kBlanksAfterKey;
                if (c == '=' || c == ':') return kBlanksAfterSeparator;
                if (IsLineEnd(c)) return kFailed;
                return AppendKey(c, kKey);
            case kKeyEscape:
                if (c == '\\' || IsBlank(c) || c == '=' || c == ':') return AppendKey(c, kKey);
                return kFailed;
            case kBlanksAfterKey:
                if (IsBlank(c)) return kBlanksAfterKey;
                if (c == '=' || c == ':') return kBlanksAfterSeparator;
                if (c == '\\') return kValueEscape;
                if (IsLineEnd(c)) return kFailed;
                return AppendValue(c, kValue);
            case kBlanksAfterSeparator:
                if (IsBlank(c)) return kBlanksAfterSeparator;
                if (IsLineEnd(c)) return StoreAndRestart();
                if (c == '\\') return kValueEscape;
                return AppendValue(c, kValue);
            case kValue:
                if (c == '\\') return kValueEscape;
                if (IsLineEnd(c)) return StoreAndRestart();
                return AppendValue(c, kValue);
            case kValueEscape:
                if (c == '\\' || IsBlank(c) || c == '"' || c == '\'') return AppendValue(c, kValue);
                if (IsLineEnd(c)) return kContinuation;
                if (c == 'u' || c == 'U') {
                    accumulator = 0;
                    return kHex1;
                }
                return kFailed;
            case kContinuation:
                if (c == '\\') return kValueEscape;
                if (IsBlank(c)) return kContinuation;
                if (IsLineEnd(c)) return StoreAndRestart();
                return AppendValue(c, kValue);
            case kHex1:
                return Hex(c, 4096, kHex2);
            case kHex2:
                return Hex(c, 256, kHex3);
            case kHex3:
                return Hex(c, 16, kHex4);
            case kHex4:
                return Hex(c, 1, kValue);
            default:
                return kFailed;
        }
    }
};

}  // namespace

bool JqtReadProps(const char* path, CxStringPairs* target, CxError* error) {
    CxError scratch = CxErrorOk();
    if (error == nullptr) error = &scratch;
    int fd = -1;
    // The caller holds the toolkit lock: a FIFO or a device must not keep it.
    CxError e = CxFileOpenRegular(&fd, path, O_RDONLY, 0, kMaxPropsFileSize);
    if (!CxErrorIsOk(e)) {
        *error = e;
        return false;
    }
    Reader r{target};
    ByteSource src(fd, kMaxPropsFileSize);
    State state = kLineStart;
    e = src.SkipByteOrderMark();
    if (!CxErrorIsOk(e)) {
        *error = e;
        state = kFailed;
    }
    char prev = 0;
    char cur = 0;
    while (state >= kLineStart && state <= kHex4) {
        prev = cur;
        int got = src.Next(&cur, error);
        if (got < 0) {
            state = kFailed;
            break;
        }
        if (got == 0) {
            // A last line without a line end still counts; an entry cut off
            // inside an escape or a comment has nothing more to add.
            if (r.key.length > 0 && !r.Store()) state = kFailed;
            else state = kDone;
            break;
        }
        // CR LF is one line end, and empty lines vanish.
        if (IsLineEnd(prev) && IsLineEnd(cur)) continue;
        state = r.Step(state, cur);
        if (state == kLineStart) {
            CxStringBuffClear(&r.key);
            CxStringBuffClear(&r.value);
            r.pendingLead = 0;
        }
    }
    CxStringBuffFree(&r.key);
    CxStringBuffFree(&r.value);
    e = CxFileClose(&fd);
    if (!CxErrorIsOk(e)) *error = e;
    return state == kDone;
}

}  // namespace fyrccl
