// tulka/console_speech.h — real speech for the console driver, through
// speech-dispatcher (libspeechd) when the build found it.
// Owns: the connection, the choice of a Czech output module, and
// SynthCalls, the seam between what is said and the synthesiser (tests
// replace it to see what would be sent).
// Used by: console_driver.cpp. The in-text commands never get this far as
// text: a tone arrives as Tone, a spelled character as Character.
#pragma once

#include <string>

#include "tulka/console_text.h"

struct SynthCalls {
  // Text, Character and Tone return false when the server is gone.
  bool (*Text)(const std::string& utf8);       // queued in order, never dropping earlier texts
  bool (*Character)(const std::string& utf8);  // one character, spelled
  bool (*Tone)();                              // a sound, never a word; nothing when the sound is missing
  // Drops what this client is saying and has queued. A gone server is
  // found by the next text.
  void (*Cancel)();
};
extern SynthCalls Synth;

// Sends one utterance through Synth: the text of each line as one message,
// characters and tones through their own calls. False when a call failed.
bool SpeakAloud(const Utterance& pieces);

// Connects to the running server (never starting one), keeps its default
// output module when that has a Czech voice, else takes the first that has
// one, and sets Czech. False, with the sentence to say in *said, when there
// is no server, no module with a Czech voice, or no support in this build;
// Synth is then left as it was.
bool StartSpeech(std::string* said);
void StopSpeech();
