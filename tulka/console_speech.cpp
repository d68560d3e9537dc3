// tulka/console_speech.cpp — speech-dispatcher behind SynthCalls.
// Owns: Connection, ToneHeard.
// Used by: console_driver.cpp.
#include "tulka/console_speech.h"

static bool NoText(const std::string&) { return true; }
static bool NoTone() { return true; }
static void NoCancel() {}
SynthCalls Synth = {NoText, NoText, NoTone, NoCancel};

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
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

static SPDConnection* Connection = nullptr;

// The tone is this sound icon. An output module plays the icon's file from
// the sound-icons directory and, where the file is missing, speaks the
// icon's name instead (espeak-ng does); so the icon is sent only when the
// file is there (Debian's sound-icons; the server is on this machine). The
// name links to a cymbal of a third of a second.
static const char ToneIcon[] = "message";
static const char SoundIconDir[] = "/usr/share/sounds/sound-icons/";
static bool ToneHeard = false;

// libspeechd leaves a small glib string behind when it cannot connect; that
// is the library's, so LeakSanitizer (in the sanitised builds) passes it over.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libspeechd.so\n"; }

static bool SpdText(const std::string& utf8) {
  return Connection && spd_say(Connection, SPD_MESSAGE, utf8.c_str()) >= 0;
}
// The server takes a space only by its name: a bare one is refused.
static bool SpdCharacter(const std::string& utf8) {
  return Connection && spd_char(Connection, SPD_MESSAGE, utf8 == " " ? "space" : utf8.c_str()) == 0;
}
static bool SpdTone() {
  if (!ToneHeard) return Connection != nullptr;
  return Connection && spd_sound_icon(Connection, SPD_MESSAGE, ToneIcon) == 0;
}
static void SpdCancel() {
  if (Connection) spd_cancel(Connection);
}

// "cs", alone or with a region ("cs-CZ").
static bool IsCzech(const std::string& language) {
  return language.compare(0, 2, "cs") == 0 && (language.size() == 2 || language[2] == '-' || language[2] == '_');
}

// Whether the connection's current output module lists a Czech voice. The
// reply ("249-NAME<tab>LANGUAGE<tab>VARIANT" a line) is searched here:
// libspeechd's spd_list_synthesis_voices takes a second longer to read
// espeak-ng's 13 000 voices, and this is done at every start.
static bool ModuleSpeaksCzech() {
  char* reply = nullptr;
  bool listed = spd_execute_command_with_reply(Connection, "LIST SYNTHESIS_VOICES", &reply) == 0;
  std::string voices = listed && reply ? reply : "";
  free(reply);
  for (size_t at = 0; at < voices.size();) {
    size_t end = std::min(voices.find('\n', at), voices.size());
    size_t tab = voices.find('\t', at);
    if (tab < end && IsCzech(voices.substr(tab + 1, voices.find_first_of("\t\r\n", tab + 1) - tab - 1))) return true;
    at = end + 1;
  }
  return false;
}

// Keeps the server's default module when it speaks Czech, else sets the
// first listed one that does; the dummy module, which only says that there
// is no speech, never counts. False, with the modules looked at in *modules,
// when none does.
static bool ChooseCzechModule(std::string* modules) {
  char* current = spd_get_output_module(Connection);
  std::string byDefault = current ? current : "";
  free(current);
  if (!byDefault.empty() && byDefault != "dummy" && ModuleSpeaksCzech()) return true;
  char** listed = spd_list_modules(Connection);
  bool found = false;
  for (char** m = listed; m && *m && !found; m++) {
    if (std::strcmp(*m, "dummy") == 0) continue;
    *modules += (modules->empty() ? "" : ", ") + std::string(*m);
    if (*m != byDefault) found = spd_set_output_module(Connection, *m) == 0 && ModuleSpeaksCzech();
  }
  if (listed) free_spd_modules(listed);
  return found;
}

bool StartSpeech(std::string* said) {
  char* error = nullptr;
  // autospawn off: a server started from here on a headless machine can hang.
  Connection = spd_open2("tulka", "console", nullptr, SPD_MODE_SINGLE, nullptr, 0, &error);
  if (!Connection) {
    *said = "Hlasový výstup nelze spustit (" + std::string(error ? error : "speech-dispatcher neodpovídá") +
            "); pokračuji jen výpisem.";
    free(error);
    return false;
  }
  std::string modules;
  if (!ChooseCzechModule(&modules)) {
    *said = "Hlasový výstup nemá český hlas (moduly: " + (modules.empty() ? "žádné" : modules) +
            "); pokračuji jen výpisem.";
    spd_close(Connection);
    Connection = nullptr;
    return false;
  }
  spd_set_language(Connection, "cs");
  ToneHeard = access((std::string(SoundIconDir) + ToneIcon).c_str(), R_OK) == 0;
  Synth = {SpdText, SpdCharacter, SpdTone, SpdCancel};
  return true;
}

void StopSpeech() {
  if (Connection) spd_close(Connection);
  Connection = nullptr;
  Synth = {NoText, NoText, NoTone, NoCancel};
}
#else
bool StartSpeech(std::string* said) {
  *said = "Hlasový výstup nelze spustit (tulka je sestavena bez speech-dispatcheru (libspeechd)); "
          "pokračuji jen výpisem.";
  return false;
}
void StopSpeech() {}
#endif
