/*
 * Records a failed queue-manager call, logs it once, and on destruction asks the layer to clean up
 * the connection. The layer is reached only through the installed hooks; a step is skipped when
 * the connection or its hook is null.
 */
#include "foundation/ZBException.h"

#include "foundation/Log.h"

namespace {

constexpr int kApiError = 1;  // "ZB API Error. Operation=%s CC=%#X RS=%#X"

// The empty entry 0 lets operation codes index directly: ZBOP_GET (2) reads "ZBGET".
const char* const kOperationNames[11] = {"",      "ZBPUT",  "ZBGET",  "ZBOPEN", "ZBCLOSE", "ZBINQ",
                                         "ZBCONN", "ZBDISC", "ZBCMIT", "ZBBACK", "TIMEOUT"};

}  // namespace

ZBException::ZBException() : TolvaException(1) {}

ZBException::ZBException(int compCode, int reason, ZBInterface* connection, int operation)
    : TolvaException(1), compCode_(compCode), reason_(reason), operation_(operation), connection_(connection) {
  const ZBLayerHooks* hooks = GetZBLayerHooks();
  // Must precede the name lookup, which passes this generation along with the pointer.
  if (connection_ != nullptr && hooks != nullptr && hooks->connectionGeneration != nullptr) {
    connectionGeneration_ = hooks->connectionGeneration(connection_);
  }
  if (connection_ != nullptr && hooks != nullptr && hooks->connectionQMgrName != nullptr) {
    hooks->connectionQMgrName(connection_, connectionGeneration_, qmgrName_);
    qmgrName_[ZB_NAME_SIZE - 1] = '\0';
  }
}

// Runs for each copy too, as copies carry the same pointer and generation.
ZBException::~ZBException() {
  const ZBLayerHooks* hooks = GetZBLayerHooks();
  if (connection_ != nullptr && hooks != nullptr && hooks->connectionExpCleanUp != nullptr) {
    hooks->connectionExpCleanUp(connection_, connectionGeneration_);
  }
}

const char* ZBException::OperationName(int code) {
  return code >= 1 && code <= 10 ? kOperationNames[code] : "";
}

const char* ZBException::Operation() const { return OperationName(operation_); }

void ZBException::LogError() {
  if (logged_) return;
  if (g_log != nullptr) g_log->LogError(kApiError, Operation(), compCode_, reason_);
  logged_ = 1;
}
