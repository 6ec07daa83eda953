// String property maps with typed access, shared by objects, events and
// configuration nodes. Values are stored as text: truth values as "true" or
// "false", numbers in decimal ("%d", "%f"). A value that cannot be read back
// gives 0 with the found flag clear.
#pragma once

#include <cstdint>

#include "JqtContainers.h"

namespace fyrccl {

// The stored text of name, read in place (no copy, so it needs no memory),
// or null when the map or the name is missing. found, when given, says
// whether there is one. Valid until the map is changed.
const char* JqtPropsPeek(JqtStringToStringMap* map, const char* name, bool* found);
// Owned copy of the value or null.
char* JqtPropsGet(JqtStringToStringMap* map, const char* name, bool* found);
bool JqtPropsGetBool(JqtStringToStringMap* map, const char* name, bool* found);
char JqtPropsGetChar(JqtStringToStringMap* map, const char* name, bool* found);
int32_t JqtPropsGetInt(JqtStringToStringMap* map, const char* name, bool* found);
int64_t JqtPropsGetInt64(JqtStringToStringMap* map, const char* name, bool* found);
float JqtPropsGetFloat(JqtStringToStringMap* map, const char* name, bool* found);
double JqtPropsGetDouble(JqtStringToStringMap* map, const char* name, bool* found);

// The same readings of a text (null gives 0 with the flag clear).
bool JqtTextToBool(const char* text, bool* found);
int32_t JqtTextToInt(const char* text, bool* found);
int64_t JqtTextToInt64(const char* text, bool* found);
float JqtTextToFloat(const char* text, bool* found);
double JqtTextToDouble(const char* text, bool* found);

// Store the text form, creating *map on first use; false when the name is
// missing or memory is short.
bool JqtPropsSet(JqtStringToStringMap** map, const char* name, const char* value);
bool JqtPropsSetBool(JqtStringToStringMap** map, const char* name, bool value);
bool JqtPropsSetChar(JqtStringToStringMap** map, const char* name, char value);
bool JqtPropsSetInt(JqtStringToStringMap** map, const char* name, int32_t value);
bool JqtPropsSetInt64(JqtStringToStringMap** map, const char* name, int64_t value);
bool JqtPropsSetFloat(JqtStringToStringMap** map, const char* name, float value);
bool JqtPropsSetDouble(JqtStringToStringMap** map, const char* name, double value);

// Reads a leading decimal integer as scanf "%d" would (leading white space,
// optional sign, at least one digit); false when there is none. Values out
// of range are clamped.
bool JqtScanInt64(const char* text, int64_t* value);

}  // namespace fyrccl
