// tulka/console_speech.cpp — speech-dispatcher behind SynthCalls.
// Owns: Connection.
// Used by: console_driver.cpp.
#include "tulka/console_speech.h"

static bool NoText(const std::string&) { return true; }
static bool NoTone() { return true; }
SynthCalls Synth = {NoText, NoText, NoTone};

bool SpeakAloud(const Utterance& pieces) {
  bool ok = true;
  std::string line;
  auto flush = [&] {
    if (line.find_first_not_of(' ') != std::string::npos) ok = Synth.Text(line) && ok;
    line.clear();
  };
  for (const SpokenPiece& p : pieces) {
    switch (p.Kind) {
      case PieceKind::Text: line += p.Utf8; break;
      case PieceKind::LineEnd: flush(); break;
      case PieceKind::Tone: flush(); ok = Synth.Tone() && ok; break;
      case PieceKind::Character: flush(); ok = Synth.Character(p.Utf8) && ok; break;
    }
  }
  flush();
  return ok;
}

#ifdef ZAZNAM_HAVE_SPEECHD
#include <speech-dispatcher/libspeechd.h>

#include <cstdlib>

static SPDConnection* Connection = nullptr;

// libspeechd leaves a small glib string behind when it cannot connect; that
// is the library's, so LeakSanitizer (in the sanitised builds) passes it over.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libspeechd.so\n"; }

static bool SpdText(const std::string& utf8) {
  return Connection && spd_say(Connection, SPD_MESSAGE, utf8.c_str()) >= 0;
}
static bool SpdCharacter(const std::string& utf8) {
  return Connection && spd_char(Connection, SPD_MESSAGE, utf8.c_str()) == 0;
}
static bool SpdTone() {
  return Connection && spd_sound_icon(Connection, SPD_MESSAGE, "message") == 0;
}

bool StartSpeech(std::string* why) {
  char* error = nullptr;
  // autospawn off: a server started from here on a headless machine can hang.
  Connection = spd_open2("tulka", "console", nullptr, SPD_MODE_SINGLE, nullptr, 0, &error);
  if (!Connection) {
    *why = error ? error : "speech-dispatcher neodpovídá";
    free(error);
    return false;
  }
  spd_set_language(Connection, "cs");
  Synth = {SpdText, SpdCharacter, SpdTone};
  return true;
}

void StopSpeech() {
  if (Connection) spd_close(Connection);
  Connection = nullptr;
  Synth = {NoText, NoText, NoTone};
}
#else
bool StartSpeech(std::string* why) {
  *why = "tulka je sestavena bez speech-dispatcheru (libspeechd)";
  return false;
}
void StopSpeech() {}
#endif
