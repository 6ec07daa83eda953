/*
 * Builds a single namelist inquiry and the command text that describes it. Both read the held name
 * at the time of the call, not a copy taken at construction.
 */
#include "engine/DisplayNamelistDemandCmd.h"

#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayNamelistDemandCmd");

DisplayNamelistDemandCmd::DisplayNamelistDemandCmd(const char* name, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), name_(name) {}

DisplayNamelistDemandCmd::~DisplayNamelistDemandCmd() = default;

PCFMessage* DisplayNamelistDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display NameList command generated for Namelist=%s\n", name_ != nullptr ? name_ : "");
  PCFMessage* message = NewInquiry(36);  // inquire namelist
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;  // every attribute
  // A null name goes out as empty text, so the parameter is present in the message either way.
  message->NewParameter2(2010, name_ != nullptr ? name_ : "");  // namelist name
  message->NewParameterList1(1004, 1, &all);  // namelist attributes: all
  return FinishInquiry(message);
}

char* DisplayNamelistDemandCmd::GetCommandDescription() { return Describe("DISPLAY NAMELIST(", name_, ") ALL"); }
