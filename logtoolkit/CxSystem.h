// Clock, host name and indented debug lines.
#pragma once

#include <cstddef>

struct addrinfo;

#include "CxError.h"

namespace fyrccl {

// Milliseconds since 1970-01-01 00:00 UTC (whole seconds * 1000 + ms).
double CxSystemTimeMillis();
// Fully qualified host name when the name service knows a dotted one, else
// the plain name (also when the name service does not know it). Only a host
// without a name gives 'p' 40.
CxError CxSystemHostName(char* buffer, size_t size);
// The lookup that qualifies the plain name, getaddrinfo unless replaced (null
// restores it). For tests; a replacement that succeeds must hand out a list
// that freeaddrinfo releases.
using CxHostLookup = int (*)(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
void CxSystemSetHostLookup(CxHostLookup lookup);

// Debug lines on standard error, indented by a process-wide depth (not
// thread-safe; a diagnostic aid the toolkit does not call itself).
void CxDebugEnter(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CxDebugLeave(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CxDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fyrccl
