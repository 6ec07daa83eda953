// Fixed-width text helpers of the data functions and the row-limit parser
// of snapshot requests.
#ifndef REQUESTS_FILLSTRING_H
#define REQUESTS_FILLSTRING_H

// Copies source characters into destination while fewer than `width` and
// fewer than `sourceLength` were copied and the next one is not a
// terminator, then blank-fills the destination to `width`. Writes no
// terminator.
void FillString(char* destination, const char* source, int width, int sourceLength);

// Writes `count` fixed-width items (item i at source + i * itemWidth) into
// destination (destinationSize bytes) as one comma-separated text with each
// item's trailing blanks removed; terminated when room is left. With a count
// of 1 or less the first item is copied blank-padded to destinationSize and
// terminated after itemWidth characters when that fits. The walk ends once
// nothing more can change the destination, whatever the count claims.
void FillStringList(char* destination, const char* source, int destinationSize, int itemWidth,
                    int count);

// Reads the row limit of a snapshot request from its unpadded PARMA text:
// "FIRST;ROWS;n" sets *firstN, else "LAST;ROWS;n" sets *lastN (200 when n is
// missing or not positive). A nil text changes nothing.
void SetFirstnLastn(const char* text, int* firstN, int* lastN);

#endif  // REQUESTS_FILLSTRING_H
