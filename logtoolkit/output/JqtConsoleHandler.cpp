/*
 * Records, head and tail all go to stdout as UTF-16 lines, with one zeroed byte per handler as the
 * only state. Publishing opens on demand, formats, writes, then notifies listeners. Closing resets
 * the byte, so a later publish writes the head again.
 */
#include "output/JqtConsoleHandler.h"

#include <cstdint>
#include <cstdio>

#include "CxError.h"
#include "CxUString.h"
#include "JqtI18Msg.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "output/JqtHandler.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

uint8_t* Opened(JqtObj* handler) {
    // Null when creation found no memory; open, close and publish then return without doing
    // anything.
    return handler ? static_cast<uint8_t*>(handler->privateData) : nullptr;
}

// Head and tail are byte texts; the console writes through the Unicode file
// layer like every record.
void WriteByteText(const char* text) {
    UChar* u = CxUStringDupStrToUChar(text);
    if (u != nullptr) JqtWriteUTextLine(stdout, u);
    YelMemoryFree(u);
}

}  // namespace

void* JqtConsoleHandlerCreate() { return CxMemCalloc(1, sizeof(uint8_t)); }

void JqtConsoleHandlerDestroy(void* privateData) { YelMemoryFree(privateData); }

void JqtConsoleHandlerOpen(JqtObj* handler) {
    uint8_t* opened = Opened(handler);
    // The flag makes repeated opens harmless: publish calls this only at 0, but a direct call may
    // come at 1.
    if (opened == nullptr || *opened == 1) return;
    char* head = JqtHandlerGetHead(handler);
    if (head != nullptr) WriteByteText(head);
    YelMemoryFree(head);
    *opened = 1;
}

void JqtConsoleHandlerClose(JqtObj* handler) {
    uint8_t* opened = Opened(handler);
    // A handler that was never opened has written no head, so it gets no tail either.
    if (opened == nullptr || *opened == 0) return;
    char* tail = JqtHandlerGetTail(handler);
    if (tail != nullptr) WriteByteText(tail);
    YelMemoryFree(tail);
    *opened = 0;
}

void JqtConsoleHandlerPublish(JqtObj* handler, JqtEvent* event, va_list args) {
    if (handler == nullptr || event == nullptr || !handler->enabled) return;
    uint8_t* opened = Opened(handler);
    if (opened == nullptr) return;
    // Must precede the record's write, or the head would land after it.
    if (*opened == 0) JqtConsoleHandlerOpen(handler);
    UChar* text = JqtHandlerFormat(handler, event, args);
    if (text != nullptr) JqtWriteUTextLine(stdout, text);
    YelMemoryFree(text);
    JqtDispatchToListeners(handler, event, args);
}

void JqtRegisterConsoleHandlerClass() {
    JqtRegisterHandlerClass("jqt_consolehandler", nullptr, JqtConsoleHandlerCreate, JqtConsoleHandlerDestroy,
                            JqtHandlerConfigure, JqtConsoleHandlerPublish, JqtConsoleHandlerOpen,
                            JqtConsoleHandlerClose);
}

}  // namespace fyrccl
