// EGG1: the framework's scrambling of requesting user ids.
//
// A user id travels scrambled in a request's JYXUID condition. The scheme
// keeps the length and keeps printable ASCII printable: each byte from 0x20
// to 0x7E moves within that range by a key that depends on its position;
// other bytes pass unchanged. Both calls work in place on exactly `length`
// bytes and write no terminator.
#pragma once

// Mode of the only scheme there is.
inline constexpr int EGG1_MODE_TEXT = 1;

// Turns scrambled bytes back into the user id text. Returns 0, or -1 (buffer
// untouched) for a null buffer, a negative length or an unknown mode.
int EGG1_UnScramble(char* buffer, int length, int mode);

// The inverse of EGG1_UnScramble, for requesters and tests.
int EGG1_Scramble(char* buffer, int length, int mode);
