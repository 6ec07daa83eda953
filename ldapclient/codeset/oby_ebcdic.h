// Built-in EBCDIC table: the 114 invariant UCS-2 codes and their bytes, and
// byte-to-code for every byte (used for the invariant bytes and, in the
// shifted type, for the control range and 0xFF).
#pragma once

#include <cstdint>

// True for one of the 114 invariant codes.
bool oby_ebcdic_invariant_code(uint32_t u);
// Byte of an invariant code (U+000A gives 0x15).
uint8_t oby_ebcdic_code_to_byte(uint32_t u);
// True for one of the 115 invariant bytes (0x15 and 0x25 both included).
bool oby_ebcdic_invariant_byte(uint8_t b);
// Code of any byte (0x15 and 0x25 read as U+000A).
uint16_t oby_ebcdic_byte_to_code(uint8_t b);
