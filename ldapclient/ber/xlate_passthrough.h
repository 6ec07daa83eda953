// Code-page translation hooks of the BER codec. Until the code-set layer
// provides real conversions these pass the bytes through unchanged, with the
// same calling convention the real ones will have.
//
// Each takes a pointer to a buffer pointer, a pointer to its length and a
// free flag; it returns 0 or an error code. On success *buf and *len are
// replaced by a new malloc'd result (NUL-terminated, the NUL not counted)
// and the input is freed when free_input is set.
#pragma once

// Local code page to UTF-8.
int xlate_local_to_utf8(char** buf, unsigned long* len, int free_input);
// UTF-8 to the local code page.
int xlate_utf8_to_local(char** buf, unsigned long* len, int free_input);
// *buf becomes a new NUL-terminated copy of the bytes; *len stays; the input
// is never freed. 1 when *buf is null or memory is short.
int xlate_local_copy(char** buf, unsigned long* len, int free_input);
// Changes nothing; 0.
int xlate_noop(char** buf, unsigned long* len, int free_input);
