// speech/mixed.cpp — speaking a sentence that carries user data.
// Owns: nothing; SayMixed only.
// Used by: the opening announcement and the status report, whose database
// name is user data inside the program's own words.
// Leaves to Say: the conversion rule and the driver call.
// Converting the whole sentence would run the typed name through the
// Kamenický-to-Latin-2 table and garble its Czech letters; only the
// program's words are converted here.
#include "speech/speech.h"

void SayMixed(const PString& before, const PString& data, const PString& after) {
  PString head = before;
  PString tail = after;
  if (ConversionOn) {
    ConvertToLatin2(head);
    ConvertToLatin2(tail);
  }
  SayVerbatim(Concat(head, data, tail));
}
