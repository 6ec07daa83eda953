#include "output/CxPWKID.h"

#include <cstring>

#include "CxChars.h"
#include "CxError.h"
#include "CxStr.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"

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

char* JqtMessageIdFromUText(const UChar* text) {
    if (text == nullptr) return nullptr;
    char* bytes = CxUStringDupUCharToStr(text);
    char* id = JqtMessageIdFromText(bytes);
    YelMemoryFree(bytes);
    return id;
}

char* JqtMessageIdOfMessage(JqtI18Msg* message, const UChar* text) {
    char* id = JqtMessageIdFromUText(text);
    if (id != nullptr && !JqtI18MsgPatternStartsWith(message, id)) {
        YelMemoryFree(id);
        id = nullptr;
    }
    return id;
}

void JqtEnsureMessageId(JqtObj*, JqtEvent* event, va_list args) {
    if (event == nullptr || event->messageId != nullptr) return;
    UChar* text = JqtEventFormatMessage(event, JqtI18MsgFormat, args);
    char* id = JqtMessageIdOfMessage(event->message, text);
    JqtEventSetMessageId(event, id ? id : "");
    YelMemoryFree(id);
    YelMemoryFree(text);
}

}  // namespace fyrccl
