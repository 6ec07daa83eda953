// One open SEQUENCE or SET of a classic record. The chain runs from the
// innermost construct (BerElement::ber_sos) outwards.
#pragma once

#include "ber/BerElement.h"

struct BerConstruct {
  BerElement* owner;      // record the construct is written into
  long tag;               // tag written at `start` when the construct closes
  char* start;            // where its tag goes; tag octets and 5 length octets are reserved here
  char* write_pos;        // where its next content byte goes
  unsigned long len;      // contents written so far
  BerConstruct* next;     // enclosing construct, or null for the outermost
};

// Writes at `at` (when given) the construct's tag and the shortest definite
// length of `len` content bytes, as the construct will carry them when it
// closes in DER; answers the number of octets.
int ber_construct_head(const BerConstruct* sos, unsigned long len, char* at);
