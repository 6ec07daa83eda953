// One entry of the queue manager's error log, laid out like a QMERRLOG row so
// that the table copies it field by field. Fields are fixed-width text; a
// field filled to its full width has no terminator. Samples are made
// zero-filled with plain `new`, owned by the error-log collector.
#ifndef HISTORY_ERRORLOGSAMPLE_H
#define HISTORY_ERRORLOGSAMPLE_H

#include <cstddef>

class ErrorLogSample {
 public:
  ErrorLogSample();
  ErrorLogSample(const ErrorLogSample&) = default;
  ErrorLogSample& operator=(const ErrorLogSample&) = default;

  // Setters copy min(strlen(text), field width) bytes; no terminator is
  // added (the field is zero behind a shorter text). Null sets nothing.
  void setLogDateTime(const char* text);
  void setMsgId(const char* text);
  void setMsgText(const char* text);
  void setuMsgText(const char* text);
  void setExplan(const char* text);
  void setuExplan(const char* text);
  void setUserAction(const char* text);
  void setuUserAction(const char* text);
  void setInvolvedObj(const char* text);
  void setHostName(const char* text);

  // Copiers write min(maximum, length of the field's text) bytes to
  // `destination` (no terminator) and return that count.
  std::size_t copyLogDateTime(char* destination, std::size_t maximum) const;
  std::size_t copyMsgId(char* destination, std::size_t maximum) const;
  std::size_t copyMsgText(char* destination, std::size_t maximum) const;
  std::size_t copyuMsgText(char* destination, std::size_t maximum) const;
  std::size_t copyExplan(char* destination, std::size_t maximum) const;
  std::size_t copyuExplan(char* destination, std::size_t maximum) const;
  std::size_t copyUserAction(char* destination, std::size_t maximum) const;
  std::size_t copyuUserAction(char* destination, std::size_t maximum) const;
  std::size_t copyInvolvedObj(char* destination, std::size_t maximum) const;
  std::size_t copyMsgHost(char* destination, std::size_t maximum) const;

  // Row layout: the first three are filled by the table, not the collector.
  char OriginNode[128];
  char QMgrName[48];
  char AgentHost[48];
  char LogDateTime[16];   // framework time stamp of the entry
  char MsgId[12];         // text in front of the message line's colon
  char MsgText[128];      // local code page
  char Explan[512];
  char UserAction[512];
  char InvolvedObj[64];   // first quoted name of the entry
  char uMsgText[256];     // UTF-8 forms (empty in plain mode)
  char uExplan[1024];
  char uUserAction[1024];
  char HostName[48];      // host named by the entry's host line
};

#endif  // HISTORY_ERRORLOGSAMPLE_H
