// tests/support/screen_reader.h — the terminal screen readers yasr and
// fenrir, each started as its user starts it but with everything of its
// own: its configuration (and fenrir's log) in a temporary home, a tmux
// terminal of the test's own, and a private speech-dispatcher whose module
// writes every text the reader sends as a line of the file "said".
// Owns: the reader homes it writes and the readers, terminals and servers
// it starts.
// Used by: tests/screen_reader_test.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/console.h"

enum class Reader { Yasr, Fenrir };

// "yasr" or "fenrir".
std::string ReaderName(Reader reader);

// The words of texts as a listener takes them: the runs of letters and
// digits (every byte of a UTF-8 letter counts as a letter), without the
// punctuation and the pauses (" , ") readers put between lines.
std::vector<std::string> HeardWords(const std::vector<std::string>& texts);

// The text without the blanks around it (fenrir ends a text with one).
std::string Trimmed(const std::string& text);

// Whether want's words come in words in the same order, others between
// them allowed (a reader names some punctuation: "Ctrl plus Home").
bool InOrder(const std::vector<std::string>& want, const std::vector<std::string>& words);

// How each reader is set up:
// yasr: ~/.yasr.conf is Debian's /etc/yasr/yasr.conf with "synthesizer
//   port" set to the server's TCP port (yasr reaches speech-dispatcher only
//   over TCP) and "key echo=keys"; the [speech dispatcher] language and
//   output module lines are left out, since yasr accepts only en or es and
//   espeak, ibmtts or flite there, so the server's own defaults (Czech)
//   hold. Run as "yasr -- PROGRAM ARGS" (PROGRAM a full path: yasr does
//   not search PATH; without "--" yasr takes the program's options).
// fenrir: "fenrir -s HOME/settings.conf", the settings Debian's
//   /etc/fenrirscreenreader/settings/settings.conf with what -e (its pty
//   emulation) sets, but its log (at INFO) in HOME/fenrir.log, where -e
//   would put it in /tmp: screen and keyboard ptyDriver,
//   keyboard layout pty; the program as its shell; speech by its
//   genericDriver through spd-say in Czech (its speechdDriver needs
//   python3-speechd); sound off, so that what it would mark by a sound is
//   heard as words; charEcho on; no remote socket (it would go to /tmp);
//   no spell checking.
// Both echo typed characters as a user who wants to hear them sets it:
// with it off, neither says a character typed at a shell prompt either.
class ScreenReader {
 public:
  explicit ScreenReader(Reader reader);
  ~ScreenReader() { Stop(); }

  // Why the reader cannot run here ("" when it can): the reader, tmux,
  // speech-dispatcher or (for fenrir) spd-say is not installed.
  static std::string Missing(Reader reader);

  // Starts the server and then the reader in its terminal, the reader
  // running argv (argv[0] a full path) in dir with env ("K=V") added, in a
  // shell that then shows Exited and the exit code ("[exit 0]") and stays.
  // False, with a failure added to the calling test, when one does not
  // start.
  bool Start(const std::string& dir, const std::vector<std::string>& argv,
             const std::vector<std::string>& env = {});
  // Ends the reader (SIGTERM to the process group of its terminal's shell,
  // SIGKILL after 5 s), its terminal, the program's process group (tulka
  // and its program, the same way) and the server.
  void Stop();

  Terminal& Term() { return Term_; }

  static constexpr const char* Exited = "[exit ";

  // The texts said so far, one a line as the server's module got them.
  std::vector<std::string> Said();
  // Waits until a text said at index from or later holds what; its index,
  // or -1 with a failure added (what was said, the screen) after seconds.
  int WaitSaid(const std::string& what, size_t from = 0, int seconds = 20);
  // Waits until done holds for the texts said from index from on; false,
  // with a failure added, after 20 s.
  bool WaitHeard(size_t from, const std::function<bool(const std::vector<std::string>&)>& done,
                 const std::string& waitingFor);
  // Waits at most ms for more than count texts; whether they came.
  bool WaitMore(size_t count, int ms);

 private:
  bool WriteYasrConf();
  bool WriteFenrirSettings(const std::vector<std::string>& argv);
  std::string Dump(size_t from);

  Reader Reader_;
  PrivateSpeechd Server_;
  Terminal Term_;
  std::string Home_, Dir_;
  bool Started_ = false;
};
