/*
 * Keeps the text of one error-log entry in fixed-width character fields. Setters go through
 * SetField and copiers through CopyField, which both deduce the width from the array type, so
 * resizing a field needs no change here. The constructor zeroes the object, so a copier called
 * before its setter returns 0.
 */
#include "history/ErrorLogSample.h"

#include <cstring>

namespace {

template <std::size_t N>
void SetField(char (&field)[N], const char* text) {
  if (text == nullptr) return;
  // Clearing first keeps the tail of a longer earlier text from showing behind a shorter one.
  // `text` must not point into this field, as it would be wiped before being measured.
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, N));
}

template <std::size_t N>
std::size_t CopyField(const char (&field)[N], char* destination, std::size_t maximum) {
  std::size_t n = strnlen(field, N);
  if (n > maximum) n = maximum;
  // A null destination still yields the capped count: 8 characters with maximum 5 give 5.
  if (destination != nullptr) std::memcpy(destination, field, n);
  return n;
}

}  // namespace

// Works only while the members are plain data; a virtual function or a std::string member would be
// overwritten.
ErrorLogSample::ErrorLogSample() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

void ErrorLogSample::setLogDateTime(const char* t) { SetField(LogDateTime, t); }
void ErrorLogSample::setMsgId(const char* t) { SetField(MsgId, t); }
void ErrorLogSample::setMsgText(const char* t) { SetField(MsgText, t); }
void ErrorLogSample::setuMsgText(const char* t) { SetField(uMsgText, t); }
void ErrorLogSample::setExplan(const char* t) { SetField(Explan, t); }
void ErrorLogSample::setuExplan(const char* t) { SetField(uExplan, t); }
void ErrorLogSample::setUserAction(const char* t) { SetField(UserAction, t); }
void ErrorLogSample::setuUserAction(const char* t) { SetField(uUserAction, t); }
void ErrorLogSample::setInvolvedObj(const char* t) { SetField(InvolvedObj, t); }
void ErrorLogSample::setHostName(const char* t) { SetField(HostName, t); }

std::size_t ErrorLogSample::copyLogDateTime(char* d, std::size_t m) const { return CopyField(LogDateTime, d, m); }
std::size_t ErrorLogSample::copyMsgId(char* d, std::size_t m) const { return CopyField(MsgId, d, m); }
std::size_t ErrorLogSample::copyMsgText(char* d, std::size_t m) const { return CopyField(MsgText, d, m); }
std::size_t ErrorLogSample::copyuMsgText(char* d, std::size_t m) const { return CopyField(uMsgText, d, m); }
std::size_t ErrorLogSample::copyExplan(char* d, std::size_t m) const { return CopyField(Explan, d, m); }
std::size_t ErrorLogSample::copyuExplan(char* d, std::size_t m) const { return CopyField(uExplan, d, m); }
std::size_t ErrorLogSample::copyUserAction(char* d, std::size_t m) const { return CopyField(UserAction, d, m); }
std::size_t ErrorLogSample::copyuUserAction(char* d, std::size_t m) const { return CopyField(uUserAction, d, m); }
std::size_t ErrorLogSample::copyInvolvedObj(char* d, std::size_t m) const { return CopyField(InvolvedObj, d, m); }
std::size_t ErrorLogSample::copyMsgHost(char* d, std::size_t m) const { return CopyField(HostName, d, m); }
