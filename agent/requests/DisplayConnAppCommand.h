// Inquire connection (85) in its eight variants: connections, handles or
// both, of all connections or of one connection id, optionally only those
// that hold one object open.
#ifndef REQUESTS_DISPLAYCONNAPPCOMMAND_H
#define REQUESTS_DISPLAYCONNAPPCOMMAND_H

#include <cstdint>

#include "engine/DemandCommand.h"

class DisplayConnAppCommand : public DemandCommand {
 public:
  // Request types.
  enum : std::int32_t {
    kAllConnections = 1,      // all connections, connection replies
    kHandlesOfOne = 2,        // one connection's handles
    kAllHandles = 3,          // all handles
    kAllBoth = 4,             // all connections with their handles
    kOneBoth = 5,             // one connection with its handles
    kBothByObject = 6,        // connections and handles of an object type and name
    kHandlesByObject = 7,     // handles of an object name
    kOneConnection = 8,       // one connection's connection reply
  };

  // Keeps at most 48 characters of the connection id text ("*" or 48
  // hexadecimal digits).
  DisplayConnAppCommand(const char* connectionId, std::int32_t requestType, std::int32_t timeoutSeconds);
  // Keeps at most 48 characters of the object name; no connection id.
  DisplayConnAppCommand(std::int32_t requestType, const char* objectName, std::int32_t objectType,
                        std::int32_t timeoutSeconds);
  // A fresh command of the same variant and time-out, with no request.
  DisplayConnAppCommand(const DisplayConnAppCommand& other);
  ~DisplayConnAppCommand() override;

  // Null for a request of one connection whose id is not exactly 48
  // hexadecimal digits: the queue manager is not asked, and the request ends
  // as for an id no connection has.
  PCFMessage* PCFCommand() override;
  char* GetCommandDescription() override;

  // The 24 bytes of the connection id text, two hexadecimal digits a byte;
  // a character that is no digit, or the end of the text, counts as 0.
  void convertConnectionID(unsigned char* destination) const;

  std::int32_t RequestType() const { return requestType_; }

 private:
  std::int32_t requestType_ = 0;
  char connectionId_[49] = {};
  std::int32_t objectType_ = 0;
  char objectName_[49] = {};
};

#endif  // REQUESTS_DISPLAYCONNAPPCOMMAND_H
