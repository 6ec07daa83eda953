/*
 * Copies the registered exception's facts into a plain value, so callers keep no pointer into the
 * handler.
 */
#include "requests/RegisteredException.h"

#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"

RegisteredException ReadRegisteredException() {
  RegisteredException facts;
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  if (handler == nullptr || handler->NoException()) return facts;
  facts.type = handler->ExceptionType();
  // When Current() is null the type is still reported, with both codes left at 0.
  if (const TolvaException* e = handler->Current()) {
    facts.compCode = e->CompCode();
    facts.reason = e->Reason();
  }
  return facts;
}
