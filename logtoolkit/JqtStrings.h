// Joining texts and walking tokens.
#pragma once

namespace fyrccl {

// One new text of the non-null entries in order, separator (may be null)
// between them; null when memory is short.
char* JqtJoinStrings(int count, const char* const* texts, const char* separator);

// Position in a text and a delimiter set; passed by value. The text and the
// delimiters must outlive the tokenizer. Runs of delimiters count as one;
// null or empty delimiters make every character a token of its own.
struct JqtStrTok {
    const char* pos;
    const char* delims;
};

JqtStrTok JqtStrTokInit(const char* text, const char* delimiters);
bool JqtStrTokHasMore(JqtStrTok tok);
// New copy of the token at the position, or null when nothing is left.
char* JqtStrTokNext(JqtStrTok tok);
// The tokenizer moved past the token that JqtStrTokNext would return.
JqtStrTok JqtStrTokAdvance(JqtStrTok tok);

}  // namespace fyrccl
