// What the current-event code reads of the exception registered for its
// thread of work: one place to change when the handler's accessor changes.
#ifndef HISTORY_REGISTEREDFAILURE_H
#define HISTORY_REGISTEREDFAILURE_H

struct RegisteredFailure {
  int type = 0;       // exception type code, 0 when none
  int operation = 0;  // API operation of a queue-manager exception, else 0
  int compCode = 0;
  int reason = 0;
};

// The registered exception's codes; false (and zeros) when none is.
bool ReadRegisteredFailure(RegisteredFailure* out);

#endif  // HISTORY_REGISTEREDFAILURE_H
