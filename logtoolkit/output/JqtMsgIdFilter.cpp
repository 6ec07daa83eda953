#include "output/JqtMsgIdFilter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "CxError.h"
#include "CxStr.h"
#include "JqtEvent.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "JqtStrings.h"
#include "JqtTypedProps.h"
#include "output/CxPWKID.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

constexpr const char* kDefaultPatterns = "*W *I";
constexpr const char* kMessageFormatterName = "msgFormatter";

JqtMsgIdFilterRecord* RecordOf(JqtObj* filter) {
    return filter ? static_cast<JqtMsgIdFilterRecord*>(filter->privateData) : nullptr;
}

// When its window is still open at now. A last pass a repeat time or more
// after now means the clock was set back since: held to that time, the
// identifier would stay silent for as long as the clock was stepped back,
// on top of the repeat time, so its window counts as closed and the next
// pass starts a new one. A last pass only a little after now is an event
// stamped on another thread a moment before the one that passed: still a
// repeat.
bool WindowOpen(const JqtMsgIdFilterRecord* r, const char* lastText, int64_t now) {
    int64_t lastTime = 0;
    if (!JqtScanInt64(lastText, &lastTime)) lastTime = 0;
    int64_t ahead = 0;
    if (lastTime > now && (__builtin_sub_overflow(lastTime, now, &ahead) || ahead >= r->repeatTime)) return false;
    // A window that reaches past the end of time never closes.
    int64_t windowEnd = 0;
    if (__builtin_add_overflow(lastTime, r->repeatTime, &windowEnd)) windowEnd = INT64_MAX;
    return windowEnd > now;
}

// Makes room for one more identifier. The identifiers come from the logged
// text, which callers may take from outside, so their number has no bound
// of its own. Identifiers whose window has closed go first: they would pass
// anyway. When the open windows alone fill the table, the earliest
// remembered go until it is half full: a repeat of one of those may then
// pass before its time, which writes a record more, never one less.
void MakeRoom(JqtMsgIdFilterRecord* r, int64_t now) {
    JqtStringToStringMap* m = r->lastPassed;
    if (m == nullptr || m->size < kJqtMsgIdRemembered) return;
    for (auto* e = m->first; e;) {
        auto* next = e->next;
        if (!WindowOpen(r, e->value, now)) JqtStringToStringMap::RemoveEntry(e);
        e = next;
    }
    while (m->first != nullptr && m->size > kJqtMsgIdRemembered / 2) JqtStringToStringMap::RemoveEntry(m->first);
}

// Suppression of repeats: false when id passed less than repeatTime ago.
bool PassesRepeatWindow(JqtMsgIdFilterRecord* r, const char* id, double eventTime) {
    auto now = static_cast<int64_t>(eventTime);
    // Read in place: a copy that found no memory would read as never passed.
    const char* last = JqtPropsPeek(r->lastPassed, id, nullptr);
    bool pass = true;
    // Suppressed repeats leave the window where it is.
    if (last != nullptr && WindowOpen(r, last, now)) pass = false;
    if (pass) {
        if (last == nullptr) MakeRoom(r, now);
        if (r->lastPassed == nullptr) r->lastPassed = JqtStringToStringMap::Create();
        char text[32];
        std::snprintf(text, sizeof text, "%" PRId64, now);
        JqtStringToStringMap::Put(r->lastPassed, id, text);
    }
    return pass;
}

}  // namespace

JqtStringList* JqtParseMsgIdList(const char* text) {
    JqtStringList* list = JqtStringList::Create();
    if (list == nullptr) return nullptr;
    for (JqtStrTok t = JqtStrTokInit(text, " \t\n\r"); JqtStrTokHasMore(t); t = JqtStrTokAdvance(t)) {
        char* piece = JqtStrTokNext(t);
        if (piece != nullptr && piece[0] != '\0') JqtStringList::Append(list, piece);
        YelMemoryFree(piece);
    }
    return list;
}

bool JqtMsgIdMatch(const char* pattern, const char* id) {
    if (pattern == nullptr || id == nullptr) return false;
    std::string_view p(pattern), s(id);
    // A pattern without text (empty, or only "*") takes every identifier.
    if (p.find_first_not_of('*') == std::string_view::npos) return true;
    // A "*" after a later run adds nothing: the match still ends at the end
    // of the identifier ("*W*" is "*W"); only a pattern of one leading run
    // ("AB*") matches by prefix.
    size_t text_end = p.find_last_not_of('*') + 1;
    if (text_end < p.size() && p.substr(0, text_end).find('*') != std::string_view::npos) p = p.substr(0, text_end);

    // Glob match: on a mismatch, the last "*" takes one more character and
    // the match resumes behind it.
    size_t pi = 0, si = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = si;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool JqtMsgIdListMatch(JqtStringList* list, const char* id) {
    if (list == nullptr) return false;
    for (auto* n = list->first; n; n = n->next)
        if (JqtMsgIdMatch(n->item, id)) return true;
    return false;
}

void* JqtMsgIdFilterCreate() {
    auto* r = static_cast<JqtMsgIdFilterRecord*>(CxMemCalloc(1, sizeof(JqtMsgIdFilterRecord)));
    if (r == nullptr) return nullptr;
    r->mode = kJqtMsgIdBlock;
    r->patterns = JqtParseMsgIdList(kDefaultPatterns);
    r->messageFormatter = JqtGetObject(kMessageFormatterName, "jqt_xmlformatter");
    return r;
}

void JqtMsgIdFilterDestroy(void* record) {
    auto* r = static_cast<JqtMsgIdFilterRecord*>(record);
    if (r == nullptr) return;
    JqtStringList::Free(r->patterns);
    JqtReleaseObject(r->messageFormatter);
    JqtStringToStringMap::Free(r->lastPassed);
    YelMemoryFree(r);
}

void JqtMsgIdFilterConfigure(JqtObj* filter, const char* name) {
    JqtMsgIdFilterRecord* r = RecordOf(filter);
    if (filter == nullptr || name == nullptr) return;
    bool known = CxStrCmp(name, "mode") == 0 || CxStrCmp(name, "msgIds") == 0 ||
                 CxStrCmp(name, "msgIdRepeatTime") == 0;
    if (!known || r == nullptr) {
        JqtConfigureCommon(filter, name);
        return;
    }
    char* value = JqtGetObjProp(filter, name, nullptr);
    if (value != nullptr) {
        if (CxStrCmp(name, "mode") == 0) {
            r->mode = CxStrICmp(value, "PASSTHRU") == 0 ? kJqtMsgIdPassThru : kJqtMsgIdBlock;
        } else if (CxStrCmp(name, "msgIds") == 0) {
            JqtStringList* list = JqtParseMsgIdList(value);
            if (list != nullptr) {
                JqtStringList::Free(r->patterns);
                r->patterns = list;
            }
        } else {
            int64_t ms = 0;
            if (JqtScanInt64(value, &ms)) r->repeatTime = ms;
        }
    }
    YelMemoryFree(value);
}

bool JqtMsgIdFilterIsLoggable(JqtObj* filter, JqtEvent* event, va_list args) {
    JqtMsgIdFilterRecord* r = RecordOf(filter);
    if (filter == nullptr || event == nullptr) return false;
    // The id is read where it lies: a copy that found no memory would read
    // as no id, and the record would pass or be dropped for an id it lacks.
    const bool known = JqtEnsureMessageId(r ? r->messageFormatter : nullptr, event, args);
    if (r == nullptr) return true;
    if (!known) {
        // Neither passing nor dropping would be this filter's choice: the
        // record is left out, and the call says why.
        JqtEventSetError(event, CxErrorRuntime(ENOMEM));
        return false;
    }
    const char* id = event->messageId;
    bool matched = JqtMsgIdListMatch(r->patterns, id);
    bool pass = r->mode == kJqtMsgIdPassThru ? matched : !matched;
    if (pass && id[0] != '\0' && r->repeatTime > 0) pass = PassesRepeatWindow(r, id, event->time);
    return pass;
}

void JqtRegisterMsgIdFilterClass() {
    JqtRegisterFilterClass("jqt_msgidfilter", nullptr, JqtMsgIdFilterCreate, JqtMsgIdFilterDestroy,
                           JqtMsgIdFilterConfigure, nullptr, JqtMsgIdFilterIsLoggable, nullptr);
}

}  // namespace fyrccl
