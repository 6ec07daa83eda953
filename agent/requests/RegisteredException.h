// The requests' one way of reading what the exception handler holds for the
// running thread of work. Every look at the registered exception goes
// through here, so a change in how the handler hands it out is made once.
#ifndef REQUESTS_REGISTEREDEXCEPTION_H
#define REQUESTS_REGISTEREDEXCEPTION_H

// What is registered: type 0 when nothing; completion code and reason of
// a queue-manager failure (0 for other kinds).
struct RegisteredException {
  int type = 0;
  int compCode = 0;
  int reason = 0;
  bool present() const { return type != 0; }
};

// A copy of the registered exception's facts; nothing is removed.
RegisteredException ReadRegisteredException();

#endif  // REQUESTS_REGISTEREDEXCEPTION_H
