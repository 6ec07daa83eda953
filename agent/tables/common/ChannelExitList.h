// A channel's exit list (exit names or exit user data, items joined by ","
// as the channel inquiry stores them) cut into pieces that each fit one
// text column. The list is outside input: it is read only within its field,
// up to its first zero byte, and every piece moves forward, so a field that
// is unterminated, full of commas or has no comma at all still ends.
#pragma once

#include <functional>

// Calls `emit` (text, length) once per piece of the list held in `field`
// (`fieldLength` bytes at most, ending at its first zero byte or the end of
// the field, trailing blanks not counted). A list that fits `width`
// characters is one piece, the list itself. A longer one is cut into pieces
// "(1) a,b", "(2) c", ... of at most `width` characters, each cut at the last
// comma that fits, so each piece ends with a whole item; an item too long for
// a piece on its own is cut where the piece is full. The text passed to
// `emit` lives until it returns. Returns the number of pieces (at least 1;
// an empty list is one empty piece). `width` below 16 is taken as 16.
int SplitExitList(const char* field, int fieldLength, int width,
                  const std::function<void(const char* text, int length)>& emit);
