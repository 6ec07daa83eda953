// Marks the calls that libhmvyxu1.so exports. Everything else of the
// library is built with hidden visibility, and the linker map
// (ldapclient/hmvyxu1.map) lists exactly these names.
#pragma once

#define HMV_EXPORT __attribute__((visibility("default")))
