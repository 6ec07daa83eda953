#include "requests/FillString.h"
#include "tables/common/TableAgentCommon.h"

// The table agents read PARMA through the same parser, so both agree.
void SetFirstnLastn(const char* text, int* firstN, int* lastN) { ParseFirstnLastn(text, firstN, lastN); }
