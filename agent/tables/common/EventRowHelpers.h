// Columns the event tables (QMEVENTC, QMEVENTH, QMEV_DET) fill the same way.
#pragma once

// The put date (8 characters YYYYMMDD) and put time (8 characters, HHMMSS
// and hundredths) of an event message, taken as UTC, as a local framework
// timestamp in 16 characters (unterminated). A blank or unreadable date
// gives sixteen '0'.
void EventPutTimestamp(char* column16, const char* putDate8, const char* putTime8);

// "orig_host": the host name when the event's queue manager is the
// monitored one (both 48 bytes compared), else "REMOTE" and 42 blanks.
void OriginHost(char* column48, const char* qmName48, const char* eventQMgr48, const char* hostName48);
