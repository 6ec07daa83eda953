/*
 * Copies the codes of the registered exception into a plain struct, zeroed first so that no old
 * values survive.
 */
#include "history/RegisteredFailure.h"

#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBException.h"

bool ReadRegisteredFailure(RegisteredFailure* out) {
  *out = RegisteredFailure{};
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  if (handler->NoException()) return false;
  out->type = handler->ExceptionType();
  const TolvaException* current = handler->Current();
  // Without an exception object the type alone is reported, still as success.
  if (current == nullptr) return true;
  out->compCode = current->CompCode();
  out->reason = current->Reason();
  // For other exception classes the cast gives null and operation stays 0.
  if (const auto* api = dynamic_cast<const ZBException*>(current)) out->operation = api->OperationCode();
  return true;
}
