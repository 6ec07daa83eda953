#include "JqtI18Msg.h"

#include <unicode/locid.h>
#include <unicode/messagepattern.h>
#include <unicode/msgfmt.h>
#include <unicode/uchar.h>
#include <unicode/umsg.h>
#include <unicode/unum.h>
#include <unicode/ures.h>
#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include <unicode/uloc.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "CxStr.h"
#include "CxStringBuff.h"
#include "CxUString.h"
#include "JqtBundleCheck.h"
#include "JqtParm.h"

namespace fyrccl {

JqtI18Msg* JqtI18MsgCreate(const char* bundleName, const char* key, const UChar* pattern) {
    auto* m = static_cast<JqtI18Msg*>(CxMemCalloc(1, sizeof(JqtI18Msg)));
    if (m == nullptr) return nullptr;
    m->bundleName = CxStrDup(bundleName);
    m->key = CxStrDup(key);
    m->pattern = CxUStringDup(pattern);
    if ((bundleName && !m->bundleName) || (key && !m->key) || (pattern && !m->pattern)) {
        JqtI18MsgFree(m);
        return nullptr;
    }
    return m;
}

JqtI18Msg* JqtI18MsgCopy(const JqtI18Msg* message) {
    if (message == nullptr) return nullptr;
    JqtI18Msg* c = JqtI18MsgCreate(message->bundleName, message->key, message->pattern);
    if (c == nullptr) return nullptr;
    c->locale = CxStrDup(message->locale);
    if (message->parms) c->parms = JqtParmList::Copy(message->parms);
    c->status = message->status;
    if ((message->locale && !c->locale) || (message->parms && !c->parms)) {
        JqtI18MsgFree(c);
        return nullptr;
    }
    return c;
}

void JqtI18MsgFree(JqtI18Msg* message) {
    if (message == nullptr) return;
    YelMemoryFree(message->bundleName);
    YelMemoryFree(message->key);
    YelMemoryFree(message->pattern);
    JqtParmList::Free(message->parms);
    YelMemoryFree(message->locale);
    YelMemoryFree(message);
}

JqtParmList* JqtI18MsgGetParms(JqtI18Msg* message) {
    if (message == nullptr) return nullptr;
    if (message->parms == nullptr) message->parms = JqtParmList::Create();
    return message->parms;
}

// ICU takes a locale id on trust, and some ids a settings file may hold (a
// blank or "=" outside the keywords, a language of a dozen letters, an id
// longer than ICU's buffers) crash it when it builds a date format. What
// reaches ICU is therefore the id ICU itself writes for the language tag it
// reads from the given one: the same locale for every well-formed id, and the
// root locale for one it cannot read.
static std::string UsableLocaleId(const char* id) {
    char tag[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t tagLength = uloc_toLanguageTag(id, tag, sizeof tag, false, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || tagLength >= static_cast<int32_t>(sizeof tag))
        return "";
    char canonical[ULOC_FULLNAME_CAPACITY];
    status = U_ZERO_ERROR;
    const int32_t length = uloc_forLanguageTag(tag, canonical, sizeof canonical, nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
        length >= static_cast<int32_t>(sizeof canonical))
        return "";
    return std::string(canonical, static_cast<size_t>(length));
}

bool JqtI18MsgSetLocale(JqtI18Msg* message, const char* locale) {
    if (message == nullptr) return true;
    char* copy = nullptr;
    try {
        copy = locale != nullptr ? CxStrDup(UsableLocaleId(locale).c_str()) : nullptr;
    } catch (const std::bad_alloc&) {
        return false;  // the message keeps its locale, as when the copy fails
    }
    if (locale != nullptr && copy == nullptr) return false;
    YelMemoryFree(message->locale);
    message->locale = copy;
    return true;
}

// The compiled message formats and the bundle texts a thread used last.
// Compiling a pattern (number and date formats for its arguments) and opening
// a bundle cost far more than formatting, and the same few messages are
// logged over and over. Entries are found by the exact pattern and locale (or
// bundle, locale and key), so the text is the one a fresh format would give.
struct CompiledFormat {
    std::u16string pattern;
    std::string locale;
    UMessageFormat* format = nullptr;
};
struct BundleText {
    std::string bundle, locale, key;
    std::u16string pattern;
};
constexpr size_t kThreadCacheEntries = 8;
struct MessageCache {
    CompiledFormat formats[kThreadCacheEntries];
    BundleText texts[kThreadCacheEntries];
    size_t nextFormat = 0, nextText = 0;
    MessageCache() = default;
    MessageCache(const MessageCache&) = delete;
    MessageCache& operator=(const MessageCache&) = delete;
    ~MessageCache() {
        for (CompiledFormat& f : formats) umsg_close(f.format);
    }
};
thread_local MessageCache t_messages;

// Deepest a message pattern may nest arguments inside sub-messages (choice,
// plural, select). ICU's message pattern parser recurses once per level and
// runs off the stack some tens of thousands deep, sooner on a thread's
// smaller stack; real messages nest a few levels.
constexpr int kMaxPatternNesting = 64;

namespace {

// Where ICU's pattern parser stands; apostrophes quote differently in each.
enum class PatternPlace : unsigned char {
    kText,         // message text at the top or in a plural/select sub-message
    kChoiceText,   // text of a choice sub-message: ends at "|" or "}"
    kArgHead,      // "{" name [, type] of an argument
    kSimpleStyle,  // style of a number, date or other simple argument
    kChoiceKeys,   // limits of a choice argument, before "#", "<" or U+2264
    kPluralKeys,   // selectors of a plural or select argument, before "{"
};

struct PatternFrame {
    PatternPlace place;
    char16_t parent;     // sub-message text: 'c' choice, 'p' plural or selectordinal, 's' select, 0 top
    size_t mark;         // argument head: where the type starts, or npos
    int32_t braces;      // simple style: "{" nested inside it
};

bool PatternSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

bool SameWord(std::u16string_view text, const char* word) {
    size_t b = 0, e = text.size();
    while (b < e && PatternSpace(text[b])) ++b;
    while (e > b && PatternSpace(text[e - 1])) --e;
    if (e - b != std::strlen(word)) return false;
    for (size_t i = b; i < e; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(word[i - b])) return false;
    }
    return true;
}

// Index after a quoted literal whose opening apostrophe is at `open`, where
// "''" stays inside; the end of the text when it is not closed.
size_t AfterQuote(std::u16string_view p, size_t open) {
    for (size_t i = open + 2; i < p.size(); ++i) {
        if (p[i] != u'\'') continue;
        if (i + 1 < p.size() && p[i + 1] == u'\'') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return p.size();
}

}  // namespace

// Follows the pattern the way ICU's parser reads it (default apostrophe
// mode): in message text "''" is one apostrophe and an apostrophe quotes only
// before "{" or "}", or "|" in a choice and "#" in a plural sub-message; in a
// simple argument style every apostrophe quotes up to the next. Reading every
// apostrophe in one way would lose step with ICU at the end of a quote that
// only ICU saw, and take what follows as quoted while ICU reads it as
// nesting. Where ICU would stop with a syntax error the count goes on, so it
// can only come out too high.
bool JqtI18MsgPatternNestingWithinBound(std::u16string_view p) {
    // One frame per argument and per sub-message: at most two a level.
    PatternFrame stack[2 * kMaxPatternNesting + 2];
    size_t top = 0;
    int depth = 0;  // open "{" of arguments and sub-messages
    stack[0] = {PatternPlace::kText, 0, 0, 0};
    auto open = [&](PatternFrame f) {
        if (++depth > kMaxPatternNesting) return false;
        stack[++top] = f;
        return true;
    };
    for (size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        PatternFrame& f = stack[top];
        switch (f.place) {
            case PatternPlace::kText:
            case PatternPlace::kChoiceText:
                if (c == u'\'') {
                    const char16_t n = i + 1 < p.size() ? p[i + 1] : 0;
                    if (n == u'\'') {
                        ++i;
                    } else if (n == u'{' || n == u'}' || (f.parent == u'c' && n == u'|') ||
                               (f.parent == u'p' && n == u'#')) {
                        i = AfterQuote(p, i) - 1;
                    }
                } else if (c == u'{') {
                    if (!open({PatternPlace::kArgHead, 0, std::u16string_view::npos, 0})) return false;
                } else if (f.place == PatternPlace::kChoiceText && c == u'|') {
                    --top;  // back to the choice's limits
                } else if (f.place == PatternPlace::kChoiceText && c == u'}') {
                    top -= 2;  // the sub-message and its choice argument end
                    --depth;
                } else if (c == u'}' && top > 0) {
                    --top;  // a plural or select sub-message ends
                    --depth;
                }
                break;
            case PatternPlace::kArgHead:
                if (c == u'}') {
                    --top;
                    --depth;
                } else if (c == u'{') {
                    if (!open({PatternPlace::kArgHead, 0, std::u16string_view::npos, 0})) return false;
                } else if (c == u',') {
                    if (f.mark == std::u16string_view::npos) {
                        f.mark = i + 1;
                    } else {
                        std::u16string_view type = p.substr(f.mark, i - f.mark);
                        if (SameWord(type, "choice"))
                            f.place = PatternPlace::kChoiceKeys;
                        else if (SameWord(type, "plural") || SameWord(type, "selectordinal"))
                            f.place = PatternPlace::kPluralKeys, f.parent = u'p';
                        else if (SameWord(type, "select"))
                            f.place = PatternPlace::kPluralKeys, f.parent = u's';
                        else
                            f.place = PatternPlace::kSimpleStyle;
                    }
                }
                break;
            case PatternPlace::kSimpleStyle:
                if (c == u'\'') {
                    const size_t close = p.find(u'\'', i + 1);
                    if (close == std::u16string_view::npos) return true;  // ICU refuses it
                    i = close;
                } else if (c == u'{') {
                    ++f.braces;  // ICU counts these without going deeper
                } else if (c == u'}') {
                    if (f.braces > 0) {
                        --f.braces;
                    } else {
                        --top;
                        --depth;
                    }
                }
                break;
            case PatternPlace::kChoiceKeys:
                if (c == u'#' || c == u'<' || c == 0x2264) {
                    stack[++top] = {PatternPlace::kChoiceText, u'c', 0, 0};
                } else if (c == u'}') {
                    --top;
                    --depth;
                }
                break;
            case PatternPlace::kPluralKeys:
                if (c == u'{') {
                    if (!open({PatternPlace::kText, f.parent, 0, 0})) return false;
                } else if (c == u'}') {
                    --top;
                    --depth;
                }
                break;
        }
    }
    return true;
}

// Null, with ICU's reason in *failure, for a pattern that cannot be read.
static UMessageFormat* CompiledFor(const char* locale, const UChar* pattern, int32_t length, UErrorCode* failure) {
    MessageCache& c = t_messages;
    std::u16string_view text(pattern, length < 0 ? static_cast<size_t>(u_strlen(pattern)) : static_cast<size_t>(length));
    const char* effective = locale != nullptr ? locale : uloc_getDefault();
    for (CompiledFormat& f : c.formats)
        if (f.format != nullptr && f.pattern == text && f.locale == effective) return f.format;
    // Refused as ICU refuses a pattern it cannot read: no text. A kept
    // format passed this check when it was compiled.
    if (!JqtI18MsgPatternNestingWithinBound(text)) {
        *failure = U_PATTERN_SYNTAX_ERROR;
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    UMessageFormat* fmt = umsg_open(pattern, length, locale, nullptr, &status);
    if (U_FAILURE(status)) {
        umsg_close(fmt);
        *failure = status;
        return nullptr;
    }
    // A slot without its format is never matched, so one whose texts could
    // not all be copied keeps no format that is not theirs.
    CompiledFormat& slot = c.formats[c.nextFormat++ % kThreadCacheEntries];
    umsg_close(slot.format);
    slot.format = nullptr;
    try {
        slot.pattern = text;
        slot.locale = effective;
    } catch (const std::bad_alloc&) {
        umsg_close(fmt);
        throw;
    }
    slot.format = fmt;
    return fmt;
}

// True when pattern (length -1: terminated) has no argument and no quoting,
// so formatting it gives the text itself.
static bool IsPlainText(const UChar* pattern, int32_t length) {
    for (int32_t i = 0; length < 0 ? pattern[i] != 0 : i < length; ++i)
        if (pattern[i] == u'{' || pattern[i] == u'}' || pattern[i] == u'\'') return false;
    return true;
}

// The common shape of a log message, formatted without ICU's message format:
// literal text without apostrophes, plain "{n}" arguments (texts, inserted as
// they are) and "{n,number,integer}" arguments (32-bit integers, formatted
// with the integer number format ICU's message format makes for them), every
// argument number from 0 to the highest used and each with one kind. Any
// other pattern goes to ICU. The text is the one ICU's message format gives.
struct SimplePiece {
    enum Kind { kLiteral, kText, kInteger } kind;
    uint32_t begin, length;  // literal: its units in the pattern
    int32_t arg;             // argument number
};
struct SimplePlan {
    std::u16string pattern;  // the pattern it was made for
    bool usable = false;
    std::vector<SimplePiece> pieces;
    std::vector<SimplePiece::Kind> argKinds;  // kind of argument 0, 1, ...
};
constexpr size_t kMaxSimpleArgs = 10;

static SimplePlan MakeSimplePlan(std::u16string_view p) {
    SimplePlan plan;
    plan.pattern = p;
    constexpr std::u16string_view kInteger = u",number,integer}";
    size_t literal = 0;
    for (size_t i = 0; i < p.size();) {
        char16_t c = p[i];
        if (c == u'\'' || c == u'}') return plan;
        if (c != u'{') {
            ++i;
            continue;
        }
        if (i > literal)
            plan.pieces.push_back({SimplePiece::kLiteral, static_cast<uint32_t>(literal),
                                   static_cast<uint32_t>(i - literal), 0});
        // One digit: argument numbers 0 to 9.
        if (i + 2 >= p.size() || p[i + 1] < u'0' || p[i + 1] > u'9') return plan;
        auto arg = static_cast<int32_t>(p[i + 1] - u'0');
        SimplePiece::Kind kind;
        if (p[i + 2] == u'}') {
            kind = SimplePiece::kText;
            i += 3;
        } else if (p.substr(i + 2, kInteger.size()) == kInteger) {
            kind = SimplePiece::kInteger;
            i += 2 + kInteger.size();
        } else {
            return plan;
        }
        if (static_cast<size_t>(arg) >= plan.argKinds.size())
            plan.argKinds.resize(static_cast<size_t>(arg) + 1, SimplePiece::kLiteral);
        if (plan.argKinds[arg] != SimplePiece::kLiteral && plan.argKinds[arg] != kind) return plan;
        plan.argKinds[arg] = kind;
        plan.pieces.push_back({kind, 0, 0, arg});
        literal = i;
    }
    if (p.size() > literal)
        plan.pieces.push_back({SimplePiece::kLiteral, static_cast<uint32_t>(literal),
                               static_cast<uint32_t>(p.size() - literal), 0});
    for (SimplePiece::Kind k : plan.argKinds)
        if (k == SimplePiece::kLiteral) return plan;  // a gap in the argument numbers
    plan.usable = plan.argKinds.size() <= kMaxSimpleArgs;
    return plan;
}

// How a format writes the integers of one sign and digit count: the text of
// one of them and where its digits stand, most significant first. Learned
// from two such numbers that differ in every digit: usable only when their
// texts differ in those places alone, each showing its own digits in ASCII.
struct IntegerShape {
    int8_t state = 0;  // 0 not learned yet, 1 usable, -1 ICU formats these
    uint8_t length = 0;
    UChar text[32];
    uint8_t digitAt[10];
};

// The integer format of a locale, as ICU's message format makes it for
// "{n,number,integer}"; each thread keeps a few.
struct IntegerFormat {
    std::string locale;
    UNumberFormat* format = nullptr;
    IntegerShape shapes[2][11];  // by sign (1 negative) and digit count
};
struct SimpleCache {
    SimplePlan plans[kThreadCacheEntries];
    IntegerFormat integers[4];
    size_t nextPlan = 0, nextInteger = 0;
    SimpleCache() = default;
    SimpleCache(const SimpleCache&) = delete;
    SimpleCache& operator=(const SimpleCache&) = delete;
    ~SimpleCache() {
        for (IntegerFormat& f : integers) unum_close(f.format);
    }
};
thread_local SimpleCache t_simple;

static const SimplePlan& SimplePlanFor(std::u16string_view pattern) {
    SimpleCache& c = t_simple;
    // Equality only: memcmp is much faster than the ordering compare.
    for (const SimplePlan& p : c.plans)
        if (!p.pattern.empty() && p.pattern.size() == pattern.size() &&
            std::memcmp(p.pattern.data(), pattern.data(), pattern.size() * sizeof(char16_t)) == 0)
            return p;
    SimplePlan& slot = c.plans[c.nextPlan++ % kThreadCacheEntries];
    slot = MakeSimplePlan(pattern);
    return slot;
}

// effective: the locale's name, or the default locale's when locale is null.
static IntegerFormat* IntegerFormatFor(const char* locale, const char* effective) {
    SimpleCache& c = t_simple;
    for (IntegerFormat& f : c.integers)
        if (f.format != nullptr && f.locale == effective) return &f;
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* fmt = unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status);
    if (U_FAILURE(status)) {
        unum_close(fmt);
        return nullptr;
    }
    unum_setAttribute(fmt, UNUM_MAX_FRACTION_DIGITS, 0);
    unum_setAttribute(fmt, UNUM_DECIMAL_ALWAYS_SHOWN, 0);
    unum_setAttribute(fmt, UNUM_PARSE_INT_ONLY, 1);
    IntegerFormat& slot = c.integers[c.nextInteger++ % 4];
    unum_close(slot.format);
    slot.format = nullptr;  // as for compiled formats: no format, no match
    try {
        slot.locale = effective;
    } catch (const std::bad_alloc&) {
        unum_close(fmt);
        throw;
    }
    slot.format = fmt;
    for (auto& bySign : slot.shapes)
        for (IntegerShape& shape : bySign) shape.state = 0;
    return &slot;
}

// Learns how fmt writes numbers of count digits and the sign; unusable when
// the two samples' texts differ elsewhere than in their digits, keep a digit
// that no number changes, or are too long to keep.
static void LearnShape(UNumberFormat* fmt, bool negative, int count, IntegerShape* shape) {
    shape->state = -1;
    // Two numbers of count digits that differ in every digit.
    int64_t a = 0, b = 0;
    for (int i = 0; i < count; ++i) {
        a = a * 10 + (i % 9) + 1;
        b = b * 10 + ((i + 4) % 9) + 1;
    }
    if (negative) {
        a = -a;
        b = -b;
    }
    UChar ta[64], tb[64];
    UErrorCode status = U_ZERO_ERROR;
    int32_t la = unum_formatInt64(fmt, a, ta, 64, nullptr, &status);
    int32_t lb = unum_formatInt64(fmt, b, tb, 64, nullptr, &status);
    if (U_FAILURE(status) || la != lb || la <= 0 || la > static_cast<int32_t>(sizeof shape->text / sizeof(UChar)))
        return;
    char da[20], db[20];
    CxDecimalDigits(static_cast<uint64_t>(negative ? -a : a), da);
    CxDecimalDigits(static_cast<uint64_t>(negative ? -b : b), db);
    int found = 0;
    for (int32_t i = 0; i < la; ++i) {
        if (ta[i] == tb[i]) {
            if (u_isdigit(ta[i])) return;  // a digit that no number of the shape changes
            continue;
        }
        if (found == count || ta[i] != static_cast<UChar>(da[found]) || tb[i] != static_cast<UChar>(db[found])) return;
        shape->digitAt[found++] = static_cast<uint8_t>(i);
    }
    if (found != count) return;
    std::memcpy(shape->text, ta, static_cast<size_t>(la) * sizeof(UChar));
    shape->length = static_cast<uint8_t>(la);
    shape->state = 1;
}

// Text of value as f's format writes it, from the learned shape of its sign
// and digit count (ICU's text, without ICU's cost), else from ICU.
static int32_t FormatInteger(IntegerFormat* f, int32_t value, UChar* out, int32_t capacity, UErrorCode* status) {
    bool negative = value < 0;
    uint64_t magnitude = negative ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    char digits[20];
    int count = CxDecimalDigits(magnitude, digits);
    IntegerShape& shape = f->shapes[negative][count];
    if (shape.state == 0) LearnShape(f->format, negative, count, &shape);
    if (shape.state < 0 || shape.length > capacity)
        return unum_format(f->format, value, out, capacity, nullptr, status);
    // The library's copy: an inline block copy is slow to start for so few units.
    u_memcpy(out, shape.text, shape.length);
    for (int i = 0; i < count; ++i) out[shape.digitAt[i]] = static_cast<UChar>(digits[i]);
    return shape.length;
}

// A formatted text's own copy of n units. A copy that finds no memory says
// so in the message's status: null alone reads as the empty text, and the
// record would go out without its text.
static UChar* CopyText(JqtI18Msg* m, const UChar* units, size_t n) {
    auto* copy = static_cast<UChar*>(CxMemAlloc((n + 1) * sizeof(UChar)));
    if (copy == nullptr) {
        m->status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    u_memcpy(copy, units, static_cast<int32_t>(n));
    copy[n] = 0;
    return copy;
}

// Formats a simple pattern into *text (null for an empty result); false
// when the pattern or its arguments need ICU's message format.
static bool FormatSimple(JqtI18Msg* m, const char* effective, std::u16string_view pattern, va_list args,
                         UChar** text) {
    const SimplePlan& plan = SimplePlanFor(pattern);
    if (!plan.usable) return false;
    const UChar* texts[kMaxSimpleArgs] = {};
    int32_t integers[kMaxSimpleArgs] = {};
    va_list ap;
    va_copy(ap, args);
    for (size_t i = 0; i < plan.argKinds.size(); ++i) {
        if (plan.argKinds[i] == SimplePiece::kText) texts[i] = va_arg(ap, const UChar*);
        else integers[i] = va_arg(ap, int32_t);
    }
    va_end(ap);
    IntegerFormat* integer = nullptr;
    for (size_t i = 0; i < plan.argKinds.size(); ++i) {
        if (plan.argKinds[i] == SimplePiece::kText && texts[i] == nullptr) return false;  // ICU's error
        if (plan.argKinds[i] == SimplePiece::kInteger && integer == nullptr) {
            integer = IntegerFormatFor(m->locale, effective);
            if (integer == nullptr) return false;
        }
    }
    UChar out[512];
    size_t n = 0;
    auto put = [&](const UChar* units, size_t count) {
        if (n + count >= sizeof out / sizeof out[0]) return false;
        // Through the library's copy: the compiler's inline block copy is
        // slow to start for the short pieces here.
        u_memcpy(out + n, units, static_cast<int32_t>(count));
        n += count;
        return true;
    };
    for (const SimplePiece& piece : plan.pieces) {
        bool ok = true;
        if (piece.kind == SimplePiece::kLiteral) {
            ok = put(pattern.data() + piece.begin, piece.length);
        } else if (piece.kind == SimplePiece::kText) {
            ok = put(texts[piece.arg], static_cast<size_t>(u_strlen(texts[piece.arg])));
        } else {
            UChar digits[64];
            UErrorCode status = U_ZERO_ERROR;
            int32_t len = FormatInteger(integer, integers[piece.arg], digits, 64, &status);
            ok = U_SUCCESS(status) && len < 64 && put(digits, static_cast<size_t>(len));
        }
        if (!ok) return false;  // a long text: ICU formats it
    }
    *text = nullptr;
    if (n == 0) return true;  // ICU gives no text for an empty result
    *text = CopyText(m, out, n);
    return true;
}

// Formats pattern with its own copies of args. A text without arguments or
// quotes comes out as it stands, so it is copied without ICU's message
// formatting, and so does a simple pattern (FormatSimple). An empty result
// gives no text, as ICU's length probe does.
// effective: the message's locale, or the default locale's name when the
// message has none (looked up once per message).
static UChar* FormatPattern(JqtI18Msg* m, const char* effective, const UChar* pattern, int32_t length, va_list args) {
    if (pattern != nullptr && IsPlainText(pattern, length)) {
        size_t n = length < 0 ? static_cast<size_t>(u_strlen(pattern)) : static_cast<size_t>(length);
        // ICU gives no text for an empty pattern; neither do we.
        if (n == 0) return nullptr;
        return CopyText(m, pattern, n);
    }
    if (pattern != nullptr) {
        std::u16string_view text(pattern, length < 0 ? static_cast<size_t>(u_strlen(pattern)) : static_cast<size_t>(length));
        UChar* simple = nullptr;
        if (FormatSimple(m, effective, text, args, &simple)) return simple;
    }
    // A text that cannot be formatted leaves its reason in the status, so
    // the caller does not take a record without its text for a good one.
    UErrorCode status = U_ZERO_ERROR;
    UMessageFormat* fmt = CompiledFor(m->locale, pattern, length, &status);
    if (fmt == nullptr) {
        m->status = status;
        return nullptr;
    }
    UChar small[256];
    va_list first;
    va_copy(first, args);
    int32_t needed = umsg_vformat(fmt, small, 256, first, &status);
    va_end(first);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
        m->status = status;
        return nullptr;
    }
    if (needed <= 0) return nullptr;  // the empty text
    if (needed < 256) return CopyText(m, small, static_cast<size_t>(needed));
    auto* out = static_cast<UChar*>(CxMemAlloc((static_cast<size_t>(needed) + 1) * sizeof(UChar)));
    if (out == nullptr) {
        m->status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    status = U_ZERO_ERROR;
    va_list real;
    va_copy(real, args);
    umsg_vformat(fmt, out, needed + 1, real, &status);
    va_end(real);
    if (U_FAILURE(status)) {
        m->status = status;
        YelMemoryFree(out);
        return nullptr;
    }
    out[needed] = 0;
    return out;
}

// Whether the bundle text of m may be kept: it names a bundle and a key.
static bool IsKeptText(const JqtI18Msg* m) { return m->key != nullptr && *m->bundleName != '\0'; }

// The text of key in the bundle for the message's locale, from the
// thread's cache when it was found before. Only for IsKeptText messages.
static const std::u16string* CachedBundleText(JqtI18Msg* m, const char* effective) {
    for (BundleText& t : t_messages.texts)
        if (!t.bundle.empty() && t.bundle == m->bundleName && t.locale == effective && t.key == m->key)
            return &t.pattern;
    return nullptr;
}

static void KeepBundleText(JqtI18Msg* m, const char* effective, const UChar* pattern, int32_t length) {
    MessageCache& c = t_messages;
    BundleText& t = c.texts[c.nextText++ % kThreadCacheEntries];
    // The bundle name goes in last: a slot without one is never matched, so
    // a copy cut short by want of memory leaves no text under another key.
    t.bundle.clear();
    t.locale = effective;
    t.key = m->key;
    t.pattern.assign(pattern, static_cast<size_t>(length));
    t.bundle = m->bundleName;
}

// Opens the bundle of name for locale (direct: that locale's file alone, no
// fallback); a name whose directory is missing falls back to its last path
// component, which ICU then looks for in its own data. Null with ICU's reason
// in *failure.
// ICU opens a catalogue only after the files it may read proved sound, as it
// follows the offsets in them on trust: a damaged one is not found, with
// ICU's reason for a damaged file.
static UResourceBundle* OpenBundleOf(const char* name, const char* locale, bool direct, UErrorCode* failure) {
    auto open = [&](const char* n, UErrorCode* s) -> UResourceBundle* {
        if (!JqtBundleFilesSound(n, locale)) {
            *s = U_INVALID_FORMAT_ERROR;
            return nullptr;
        }
        return direct ? ures_openDirect(n, locale, s) : ures_open(n, locale, s);
    };
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* b = open(name, &status);
    if (status <= U_ZERO_ERROR) return b;
    ures_close(b);
    const char* slash = std::strrchr(name, '\\');
    const char* fwd = std::strrchr(name, '/');
    if (fwd > slash) slash = fwd;
    if (slash == nullptr) {
        *failure = status;
        return nullptr;
    }
    const UErrorCode first = status;
    status = U_ZERO_ERROR;
    b = open(slash + 1, &status);
    if (status > U_ZERO_ERROR) {
        ures_close(b);
        // A damaged catalogue stays the reason when no other is found.
        *failure = first == U_INVALID_FORMAT_ERROR ? first : status;
        return nullptr;
    }
    return b;
}

// The text of key in bundle b; false with ICU's reason in *failure.
static bool StringOf(UResourceBundle* b, const char* key, std::u16string* out, UErrorCode* failure) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    const UChar* text = ures_getStringByKey(b, key, &len, &status);
    if (status > U_ZERO_ERROR || text == nullptr) {
        *failure = status > U_ZERO_ERROR ? status : U_MISSING_RESOURCE_ERROR;
        return false;
    }
    out->assign(text, static_cast<size_t>(len));
    return true;
}

// The word of an argument's type or style as ICU's message format compares
// it: without surrounding pattern white space, in lower case.
static icu::UnicodeString ArgWord(const icu::MessagePattern& parsed, const icu::MessagePattern::Part& part) {
    icu::UnicodeString word = parsed.getSubstring(part);
    int32_t from = 0, to = word.length();
    while (from < to && u_hasBinaryProperty(word.charAt(from), UCHAR_PATTERN_WHITE_SPACE)) ++from;
    while (to > from && u_hasBinaryProperty(word.charAt(to - 1), UCHAR_PATTERN_WHITE_SPACE)) --to;
    word = word.tempSubStringBetween(from, to);
    word.toLower(icu::Locale::getRoot());
    return word;
}

// The kinds follow ICU's message format, which takes the caller's list by
// them: a text for a plain or select argument, a double for a number,
// choice, plural or rule-based type, an integer for "number,integer", a
// date's double for a date or time.
static bool ArgumentKindsOrThrow(std::u16string_view pattern, std::vector<JqtArgKind>* kinds, bool* named) {
    if (kinds != nullptr) kinds->clear();
    if (named != nullptr) *named = false;
    std::vector<JqtArgKind> out;
    bool anyNamed = false;
    if (!JqtI18MsgPatternNestingWithinBound(pattern)) return false;
    const icu::UnicodeString text(false, pattern.data(), static_cast<int32_t>(pattern.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::MessagePattern parsed(text, nullptr, status);
    if (U_FAILURE(status)) return false;
    const int32_t parts = parsed.countParts();
    for (int32_t i = 0; i + 1 < parts; ++i) {
        const icu::MessagePattern::Part& start = parsed.getPart(i);
        if (start.getType() != UMSGPAT_PART_TYPE_ARG_START) continue;
        const icu::MessagePattern::Part& id = parsed.getPart(i + 1);
        if (id.getType() != UMSGPAT_PART_TYPE_ARG_NUMBER) {
            anyNamed = true;
            continue;
        }
        JqtArgKind kind = kJqtArgKindText;
        switch (start.getArgType()) {
            case UMSGPAT_ARG_TYPE_NONE: kind = kJqtArgKindText; break;
            case UMSGPAT_ARG_TYPE_SELECT: kind = kJqtArgKindSelect; break;
            case UMSGPAT_ARG_TYPE_CHOICE: kind = kJqtArgKindNumber; break;
            case UMSGPAT_ARG_TYPE_PLURAL:
            case UMSGPAT_ARG_TYPE_SELECTORDINAL: kind = kJqtArgKindCounted; break;
            case UMSGPAT_ARG_TYPE_SIMPLE: {
                if (i + 2 >= parts) return false;
                const icu::UnicodeString type = ArgWord(parsed, parsed.getPart(i + 2));
                if (type == u"number") {
                    const bool styled = i + 3 < parts && parsed.getPart(i + 3).getType() == UMSGPAT_PART_TYPE_ARG_STYLE;
                    kind = styled && ArgWord(parsed, parsed.getPart(i + 3)) == u"integer" ? kJqtArgKindInteger
                                                                                         : kJqtArgKindNumber;
                } else if (type == u"date" || type == u"time") {
                    kind = kJqtArgKindDate;
                } else if (type == u"spellout" || type == u"ordinal" || type == u"duration") {
                    kind = kJqtArgKindCounted;
                } else {
                    return false;  // ICU knows no such type
                }
                break;
            }
            default: return false;
        }
        const auto n = static_cast<size_t>(id.getValue());
        if (n >= out.size()) out.resize(n + 1, kJqtArgKindUnused);
        out[n] = kind;
    }
    if (kinds != nullptr) *kinds = std::move(out);
    if (named != nullptr) *named = anyNamed;
    return true;
}

bool JqtI18MsgArgumentKinds(std::u16string_view pattern, std::vector<JqtArgKind>* kinds, bool* named) {
    try {
        return ArgumentKindsOrThrow(pattern, kinds, named);
    } catch (const std::bad_alloc&) {
        if (kinds != nullptr) kinds->clear();
        return false;  // no kinds known: nothing is read by them
    }
}

// What the formatting takes off the list for a kind: 's' a text pointer,
// 'i' a 32-bit integer, 'd' a double, 't' a date's double, 'o' a word.
static char ReadOf(JqtArgKind kind) {
    switch (kind) {
        case kJqtArgKindText:
        case kJqtArgKindSelect: return 's';
        case kJqtArgKindInteger: return 'i';
        case kJqtArgKindNumber:
        case kJqtArgKindCounted: return 'd';
        case kJqtArgKindDate: return 't';
        default: return 'o';
    }
}

// The kinds of pattern when the formatting takes it whole: a style it
// cannot read (a bad number or date pattern) is refused only when the
// format is built.
// Memory running out is thrown on: a reference whose kinds are unknown
// for want of memory must not pass as one the formatting refuses.
static bool FormattableKinds(std::u16string_view pattern, std::vector<JqtArgKind>* kinds) {
    if (!ArgumentKindsOrThrow(pattern, kinds, nullptr)) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(icu::UnicodeString(false, pattern.data(), static_cast<int32_t>(pattern.size())),
                              icu::Locale::getRoot(), status);
    return U_SUCCESS(status);
}

bool JqtI18MsgReadsWithin(std::u16string_view text, std::u16string_view reference) {
    if (text == reference) return true;
    std::vector<JqtArgKind> t, r;
    if (!FormattableKinds(reference, &r)) return true;  // no call to hold it to
    // A translation the formatting refuses would leave the record without a
    // text where the reference gives one.
    if (!FormattableKinds(text, &t)) return false;
    if (t.size() > r.size()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char tr = ReadOf(t[i]), rr = ReadOf(r[i]);
        if (tr != rr && !(tr == 'o' && rr != 'd' && rr != 't')) return false;
    }
    return true;
}

// The pattern a bundle message formats with, from the thread's kept texts
// when it was found before: the text of its key for its locale, unless that
// is a translation that reads the caller's arguments otherwise than the
// bundle's root text of the key, which the calls are written for; then the
// root text. Null with ICU's reason in *failure.
static const std::u16string* BundlePattern(JqtI18Msg* m, const char* effective, std::u16string* scratch,
                                           UErrorCode* failure) {
    const bool kept = IsKeptText(m);
    if (kept)
        if (const std::u16string* known = CachedBundleText(m, effective)) return known;
    // Bundles are closed however the look-up ends: a text copy that finds
    // no memory throws past them.
    const icu::LocalUResourceBundlePointer b(OpenBundleOf(m->bundleName, m->locale, false, failure));
    if (b.isNull()) return nullptr;
    if (!StringOf(b.getAlias(), m->key, scratch, failure)) return nullptr;
    UErrorCode ignored = U_ZERO_ERROR;
    const icu::LocalUResourceBundlePointer root(OpenBundleOf(m->bundleName, "root", true, &ignored));
    if (root.isValid()) {
        std::u16string reference;
        if (StringOf(root.getAlias(), m->key, &reference, &ignored) && !JqtI18MsgReadsWithin(*scratch, reference))
            *scratch = std::move(reference);
    }
    if (kept) KeepBundleText(m, effective, scratch->data(), static_cast<int32_t>(scratch->size()));
    return scratch;
}

static UChar* FormatOrThrow(JqtI18Msg* message, va_list args) {
    const char* effective = message->locale != nullptr ? message->locale : uloc_getDefault();
    if (message->bundleName != nullptr) {
        std::u16string scratch;
        UErrorCode failure = U_ZERO_ERROR;
        const std::u16string* pattern = BundlePattern(message, effective, &scratch, &failure);
        if (pattern == nullptr) {
            message->status = failure;
            return nullptr;
        }
        return FormatPattern(message, effective, pattern->data(), static_cast<int32_t>(pattern->size()), args);
    }
    if (message->pattern != nullptr) return FormatPattern(message, effective, message->pattern, -1, args);
    return nullptr;
}

// Formatters call these from their own code: memory running out while a
// message is looked up or formatted (a text or cache entry that cannot be
// copied) leaves the message without text and says why in its status.
UChar* JqtI18MsgFormat(JqtI18Msg* message, va_list args) {
    if (message == nullptr) return nullptr;
    try {
        return FormatOrThrow(message, args);
    } catch (const std::bad_alloc&) {
        message->status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
}

// The text of a bundle message for its locale, as it is formatted; false
// with ICU's reason in *failure (when given) when there is none.
static bool FormattedBundlePattern(JqtI18Msg* message, std::u16string* pattern, UErrorCode* failed = nullptr) {
    if (message == nullptr || message->bundleName == nullptr || pattern == nullptr) return false;
    const char* effective = message->locale != nullptr ? message->locale : uloc_getDefault();
    std::u16string scratch;
    UErrorCode ignored = U_ZERO_ERROR;
    UErrorCode* failure = failed != nullptr ? failed : &ignored;
    const std::u16string* found = BundlePattern(message, effective, &scratch, failure);
    if (found == nullptr) return false;
    *pattern = *found;
    return true;
}

// The thread's kept texts hold the root text under a name no locale has.
static constexpr char kRootTextLocale[] = " root";

static bool BundlePatternOrThrow(JqtI18Msg* message, std::u16string* pattern) {
    if (!FormattedBundlePattern(message, pattern)) return false;
    // A translation may leave out arguments the call still passes, and
    // formatting the root text is what the calls are written for.
    if (!IsKeptText(message)) return true;
    if (const std::u16string* known = CachedBundleText(message, kRootTextLocale)) {
        if (!known->empty()) *pattern = *known;
        return true;
    }
    std::u16string reference;
    UErrorCode ignored = U_ZERO_ERROR;
    const icu::LocalUResourceBundlePointer root(OpenBundleOf(message->bundleName, "root", true, &ignored));
    if (root.isValid()) {
        std::vector<JqtArgKind> kinds;
        if (!StringOf(root.getAlias(), message->key, &reference, &ignored) || !FormattableKinds(reference, &kinds))
            reference.clear();  // none the formatting reads: the formatted text stands
    }
    KeepBundleText(message, kRootTextLocale, reference.data(), static_cast<int32_t>(reference.size()));
    if (!reference.empty()) *pattern = std::move(reference);
    return true;
}

bool JqtI18MsgBundlePattern(JqtI18Msg* message, std::u16string* pattern) {
    try {
        return BundlePatternOrThrow(message, pattern);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

static UChar* FormatWithoutArgumentsOrThrow(JqtI18Msg* message) {
    const char* effective = message->locale != nullptr ? message->locale : uloc_getDefault();
    std::u16string scratch;
    std::u16string_view pattern;
    if (message->bundleName != nullptr) {
        UErrorCode failure = U_ZERO_ERROR;
        const std::u16string* found = BundlePattern(message, effective, &scratch, &failure);
        if (found == nullptr) {
            message->status = failure;
            return nullptr;
        }
        pattern = *found;
    } else if (message->pattern != nullptr) {
        pattern = message->pattern;
    } else {
        return nullptr;
    }
    if (!JqtI18MsgPatternNestingWithinBound(pattern)) {
        message->status = U_PATTERN_SYNTAX_ERROR;
        return nullptr;
    }
    // ICU's own formatting from an array of no arguments: every placeholder
    // comes out as its "{n}" and nothing is read from any list.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = message->locale != nullptr ? icu::Locale(message->locale) : icu::Locale::getDefault();
    icu::MessageFormat format(icu::UnicodeString(false, pattern.data(), static_cast<int32_t>(pattern.size())), locale,
                              status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    if (U_SUCCESS(status)) format.format(static_cast<const icu::Formattable*>(nullptr), 0, out, position, status);
    if (U_FAILURE(status)) {
        message->status = status;
        return nullptr;
    }
    if (out.isEmpty()) return nullptr;  // the empty text, as for formatting
    return CopyText(message, out.getBuffer(), static_cast<size_t>(out.length()));
}

UChar* JqtI18MsgFormatWithoutArguments(JqtI18Msg* message) {
    if (message == nullptr) return nullptr;
    try {
        return FormatWithoutArgumentsOrThrow(message);
    } catch (const std::bad_alloc&) {
        message->status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
}

// pattern holds length units (-1: up to its terminator).
static bool BeginsWith(const UChar* pattern, int32_t length, const char* prefix) {
    for (int32_t i = 0; prefix[i] != '\0'; ++i) {
        if (length >= 0 ? i >= length : pattern[i] == 0) return false;
        if (pattern[i] != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

bool JqtI18MsgPatternStartsWith(JqtI18Msg* message, const char* prefix, bool* noMemory) {
    if (noMemory != nullptr) *noMemory = false;
    if (message == nullptr || prefix == nullptr) return false;
    if (message->bundleName == nullptr)
        return message->pattern != nullptr && BeginsWith(message->pattern, -1, prefix);
    // The text the message is formatted with, so usually kept on this thread.
    try {
        std::u16string pattern;
        UErrorCode failure = U_ZERO_ERROR;
        if (!FormattedBundlePattern(message, &pattern, &failure)) {
            if (noMemory != nullptr) *noMemory = failure == U_MEMORY_ALLOCATION_ERROR;
            return false;
        }
        return BeginsWith(pattern.data(), static_cast<int32_t>(pattern.size()), prefix);
    } catch (const std::bad_alloc&) {
        if (noMemory != nullptr) *noMemory = true;
        return false;
    }
}

void JqtWriteUTextLine(FILE* stream, const UChar* text) {
    if (stream == nullptr || text == nullptr) return;
    UFILE* f = u_finit(stream, nullptr, nullptr);
    if (f == nullptr) return;
    u_file_write(text, u_strlen(text), f);
    u_fputc(u'\n', f);
    u_fclose(f);
}

}  // namespace fyrccl
