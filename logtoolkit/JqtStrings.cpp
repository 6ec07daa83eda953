/*
 * Joins texts into one allocation and splits a text into copied tokens. The tokenizer is a plain
 * value that no call changes: JqtStrTokNext copies the current token and JqtStrTokAdvance returns
 * the position after it, so a loop must store that result or it reads the same token again.
 */
#include "JqtStrings.h"

#include <cstring>

#include "CxError.h"

namespace fyrccl {

// Measures first, then copies. For "a", null, "bc" with separator ", " the total is 1 + 1 + 2 + 2
// = 6 bytes, giving "a, bc". Empty texts still count as entries and get separators; no entries
// give an empty text.
char* JqtJoinStrings(int count, const char* const* texts, const char* separator) {
    size_t sepLen = separator ? std::strlen(separator) : 0;
    size_t total = 1;
    int present = 0;
    for (int i = 0; i < count && texts; ++i) {
        if (texts[i] == nullptr) continue;
        total += std::strlen(texts[i]);
        ++present;
    }
    if (present > 1) total += sepLen * static_cast<size_t>(present - 1);
    auto* out = static_cast<char*>(CxMemAlloc(total));
    if (out == nullptr) return nullptr;
    char* p = out;
    bool first = true;
    for (int i = 0; i < count && texts; ++i) {
        if (texts[i] == nullptr) continue;
        if (!first && sepLen) {
            std::memcpy(p, separator, sepLen);
            p += sepLen;
        }
        size_t n = std::strlen(texts[i]);
        std::memcpy(p, texts[i], n);
        p += n;
        first = false;
    }
    *p = '\0';
    return out;
}

static bool NoDelims(const JqtStrTok& t) { return t.delims == nullptr || *t.delims == '\0'; }

// strchr also finds the terminator, so callers must rule out '\0' before asking.
static bool IsDelim(const JqtStrTok& t, char c) { return std::strchr(t.delims, c) != nullptr; }

// Start of the next token, or the terminator.
static const char* SkipDelims(const JqtStrTok& t) {
    const char* p = t.pos;
    while (*p && IsDelim(t, *p)) ++p;
    return p;
}

JqtStrTok JqtStrTokInit(const char* text, const char* delimiters) { return JqtStrTok{text, delimiters}; }

bool JqtStrTokHasMore(JqtStrTok tok) {
    if (tok.pos == nullptr || *tok.pos == '\0') return false;
    if (NoDelims(tok)) return true;
    return *SkipDelims(tok) != '\0';
}

char* JqtStrTokNext(JqtStrTok tok) {
    if (!JqtStrTokHasMore(tok)) return nullptr;
    const char* start = NoDelims(tok) ? tok.pos : SkipDelims(tok);
    // The first character is known to belong to the token, and without delimiters it is the whole
    // token.
    size_t n = 1;
    if (!NoDelims(tok)) {
        while (start[n] && !IsDelim(tok, start[n])) ++n;
    }
    auto* out = static_cast<char*>(CxMemAlloc(n + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, start, n);
    out[n] = '\0';
    return out;
}

JqtStrTok JqtStrTokAdvance(JqtStrTok tok) {
    if (tok.pos == nullptr || *tok.pos == '\0') return tok;
    if (NoDelims(tok)) return JqtStrTok{tok.pos + 1, tok.delims};
    // Skips leading delimiters, then the token, and stops at the delimiter behind it: "a,,b" moves
    // to ",,b", from which the next token is "b".
    const char* p = SkipDelims(tok);
    while (*p && !IsDelim(tok, *p)) ++p;
    return JqtStrTok{p, tok.delims};
}

}  // namespace fyrccl
