// Fills a record's integer and text fields from a reply's parameters, for the
// records whose fields are looked up by parameter id.
#ifndef REQUESTS_FILLFIELDS_H
#define REQUESTS_FILLFIELDS_H

#include <cstdint>

#include "engine/ReplyInteger.h"
#include "requests/FillString.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

// Walks at most the reply's parameter count. `integerField(record, id)`
// returns the integer field of a parameter or null; `textField(record, id,
// &width)` its text field and width or null. Texts are cut or blank-padded to
// their width; a parameter of another type leaves its field as it is.
template <class Record, class IntegerLookup, class TextLookup>
void FillFieldsFromReply(Record* record, PCFMessage* reply, IntegerLookup integerField, TextLookup textField) {
  if (reply == nullptr) return;
  const std::int32_t count = reply->NumberParameters();
  PCFMessageIterator p(reply);
  for (std::int32_t i = 0; i < count && !p.AtEnd(); ++i, p.Next()) {
    const std::int32_t id = p.Parameter();
    if (std::int32_t* field = integerField(record, id)) {
      TakeReplyInteger(p, field);
      continue;
    }
    int width = 0;
    char* text = textField(record, id, &width);
    if (text != nullptr && (p.Type() == pcf::kString || p.Type() == pcf::kByteString))
      FillString(text, p.String(), width, p.StringLength());
  }
}

#endif  // REQUESTS_FILLFIELDS_H
