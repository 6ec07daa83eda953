#include "output/CxPWKID.h"

#include <cstring>

#include "CxChars.h"
#include "CxError.h"
#include "CxStr.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "UCharBuffer.h"
#include "output/JqtBasicFormatter.h"

namespace fyrccl {

namespace {

// Character classes over the first ten positions; past the end of the text
// a position belongs to no class.
struct Classes {
    bool letter[10] = {};
    bool digit[10] = {};
    bool severity[10] = {};

    explicit Classes(const char* text) {
        for (int i = 0; i < 10 && text[i] != '\0'; ++i) {
            char c = text[i];
            letter[i] = CxCharsIsLetter(c);
            digit[i] = CxCharsIsDigit(c);
            severity[i] = c == 'I' || c == 'W' || c == 'E';
        }
    }
    bool Digits(int from, int to) const {
        for (int i = from; i <= to; ++i)
            if (!digit[i]) return false;
        return true;
    }
};

int Recognise(const Classes& c) {
    if (!(c.letter[0] && c.letter[1] && c.letter[2])) return 0;
    if (c.letter[3] && c.letter[4] && c.letter[5]) return (c.Digits(6, 8) && c.severity[9]) ? 631 : 0;
    if (c.letter[3] && c.letter[4]) {
        if (c.Digits(5, 7)) {
            if (c.digit[8] && c.severity[9]) return 541;
            if (c.severity[8]) return 531;
            return 0;
        }
        return (c.Digits(5, 6) && c.severity[7]) ? 521 : 0;
    }
    if (c.letter[3]) {
        if (!c.Digits(4, 6)) return 0;
        if (c.digit[7] && c.severity[8]) return 441;
        if (c.severity[7]) return 431;
        if (c.Digits(7, 8) && c.severity[9]) return 451;
        return 0;
    }
    if (!c.Digits(3, 5)) return 0;
    if (c.digit[6] && c.severity[7]) return 341;
    if (c.severity[6]) return 331;
    if (c.Digits(6, 7) && c.severity[8]) return 351;
    if (c.Digits(6, 8) && c.severity[9]) return 361;
    return 0;
}

}  // namespace

CxPWKIDResult CxPWKIDRecognize(const char* text) {
    CxPWKIDResult r{};
    if (text == nullptr) return r;
    int format = Recognise(Classes(text));
    if (format == 0) return r;
    r.format = format;
    // Letters + digits + one severity letter.
    r.length = format / 100 + (format / 10) % 10 + 1;
    std::memcpy(r.id, text, static_cast<size_t>(r.length));
    r.id[r.length] = '\0';
    return r;
}

char* JqtMessageIdFromText(const char* text) {
    CxPWKIDResult r = CxPWKIDRecognize(text);
    return r.length == 0 ? nullptr : CxStrDup(r.id);
}

// An identifier lies within the first ten characters, all of them ASCII:
// only those are looked at, so no copy of the whole text is needed. The
// first other character ends the text for the classes, as its end would.
static CxPWKIDResult RecogniseUText(const UChar* text) {
    if (text == nullptr) return CxPWKIDResult{};
    char head[11];
    int n = 0;
    for (; n < 10 && text[n] != 0 && text[n] < 0x80; ++n) head[n] = static_cast<char>(text[n]);
    head[n] = '\0';
    return CxPWKIDRecognize(head);
}

char* JqtMessageIdFromUText(const UChar* text) {
    CxPWKIDResult r = RecogniseUText(text);
    return r.length == 0 ? nullptr : CxStrDup(r.id);
}

char* JqtMessageIdOfMessage(JqtI18Msg* message, const UChar* text, bool* noMemory) {
    if (noMemory != nullptr) *noMemory = false;
    CxPWKIDResult r = RecogniseUText(text);
    if (r.length == 0 || !JqtI18MsgPatternStartsWith(message, r.id, noMemory)) return nullptr;
    char* id = CxStrDup(r.id);
    if (id == nullptr && noMemory != nullptr) *noMemory = true;
    return id;
}

bool JqtEnsureMessageId(JqtObj*, JqtEvent* event, va_list args) {
    if (event == nullptr || event->messageId != nullptr) return true;
    // A text or identifier that found no memory says nothing of the
    // identifier: the event keeps none, to be looked at again, rather than
    // the empty one that marks a message without.
    UCharBuffer lacking{};
    UChar* text = JqtRecordMessageText(&lacking, event, JqtI18MsgFormat, args);
    bool noMemory = lacking.failed;
    char* id = noMemory ? nullptr : JqtMessageIdOfMessage(event->message, text, &noMemory);
    if (!noMemory) JqtEventSetMessageId(event, id ? id : "");
    YelMemoryFree(id);
    YelMemoryFree(text);
    return event->messageId != nullptr;
}

}  // namespace fyrccl
