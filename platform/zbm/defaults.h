// Record defaults and fixed-width text helpers for callers of the zbm API that
// build records by hand (tests, tools, the demo).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zbm/zbm_records.h"

namespace zbm {

// A message descriptor as the API defines a new one: version 1, datagram,
// unlimited expiry, native encoding, blank format, priority and persistence
// as the queue defines, version-2 fields at their defaults.
ZBMD NewMD();
ZBMDE NewMDE();
ZBGMO NewGMO(ZBLONG options = 0, ZBLONG waitInterval = 0);
ZBPMO NewPMO(ZBLONG options = 0, ZBHOBJ context = 0);
// Object descriptor of the given type and name; dynamic name "AZB.*".
ZBOD NewOD(ZBLONG objectType = ZBOT_Q, std::string_view name = {});

// Blank-fills a fixed-width text field and copies text in, cut to the width.
void SetField(char* field, std::size_t width, std::string_view text);
// Text of a fixed-width field, ending at the first NUL, trailing blanks removed.
std::string FieldText(const char* field, std::size_t width);

template <std::size_t N> void SetField(char (&field)[N], std::string_view text) { SetField(field, N, text); }
template <std::size_t N> std::string FieldText(const char (&field)[N]) { return FieldText(field, N); }

}  // namespace zbm
