// tests/support/console.h — what the tests of the console driver share: keys
// and bytes to feed its pieces, a tmux terminal of a test's own to run tulka
// in, and a private speech-dispatcher to hear it through.
// Owns: the tmux servers and speech-dispatcher servers the tests start.
// Used by: the console tests and tests/support/screen_reader.cpp.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/codepage.h"
#include "tulka/console_keys.h"

// ---- Keys and bytes ----

ConsoleKey Key(KeyName name, bool shift = false, bool ctrl = false, uint8_t function = 0);
ConsoleKey Char(uint32_t cp, bool ctrl = false);
// The keys that type a UTF-8 text, one per character.
std::vector<ConsoleKey> Typed(const std::string& utf8);
// A UTF-8 text in the code page; a text the page cannot hold fails the calling test.
std::string Bytes(CodePage page, const std::string& utf8);
// Bytes as upper-case hex digits, two a byte.
std::string Hex(const std::string& bytes);

// ---- Commands and terminals ----

// Runs args (argv[0] searched in PATH) and waits for it; with out, its
// standard output is captured there, else both outputs go to /dev/null.
// The exit code, or -1 when it could not be started or did not exit.
int RunCommand(const std::vector<std::string>& args, std::string* out = nullptr);
bool HaveTmux();
size_t CountOf(const std::string& text, const std::string& what);
// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// The shell command that runs tulka (with its options) over the fake program
// of tests/console_fake.cpp with these steps ("say:TEXT|key|line:MAX:INITIAL|
// ask:TEXT|names|signal|exit:N|abort|leave:N"), logging its answers to
// dir/log. CONSOLE_FAKE_PID=FILE set before it makes the fake program write
// its process id to FILE first.
std::string FakeCommand(const std::string& dir, const std::string& steps, const std::string& options = "");
// What the fake program logged: "key N", "line HEX", "ask yes", "exit", "lost".
std::string FakeLog(const std::string& dir);

// One tmux server of its own (private socket) with one session, 200 x 50
// unless started narrower.
class Terminal {
 public:
  explicit Terminal(const std::string& tag);
  ~Terminal();

  // Runs command in dir, in a terminal columns wide, XDG_CONFIG_HOME set to
  // dir/.config so that the key map remembered by whoever runs the tests
  // does not reach tulka (a command may set its own). Afterwards the pane
  // shows "[exit N]", the terminal's icanon and echo settings, and End, so
  // that a test that has waited for End reads all three whole. Should the
  // test die before its destructor runs, the server still goes after five
  // minutes, taking the driver with it (it then reads the end of its
  // terminal).
  void Start(const std::string& dir, const std::string& command, int columns = 200);
  void Keys(const std::vector<std::string>& keys);
  void Type(const std::string& text);
  std::string Screen();
  // The visible screen only, trailing blanks of each row kept out.
  std::string Visible();
  // The cursor's column and row on the visible screen, 0-based.
  void Cursor(int* column, int* row);
  // The visible rows, trailing blanks and trailing empty rows left out.
  std::vector<std::string> Rows();
  // Whether the bell has rung in the terminal since it started.
  bool Bell();
  // Waits until what has appeared count times; false after 20 s.
  bool WaitFor(const std::string& what, size_t count = 1);
  // Waits until the cursor stands at column, row (0-based, on the visible
  // screen), as it does once the keys sent before are handled; false after
  // 20 s.
  bool WaitForCursor(int column, int row);
  void KillSession();
  // The process of the pane's shell, the leader of the group the command
  // runs in; -1 when the pane is gone.
  pid_t PanePid();

  static constexpr const char* End = "[done]";

 private:
  std::string Socket_;
};

// ---- A private speech-dispatcher ----

// A speech-dispatcher of the test's own: its own configuration, socket, pid
// file and log (at the highest level) in a temporary directory, run in a
// process group of its own so that it and its output modules stop
// together. Its output modules ("file", the default, then "file2", ...)
// write each text they are asked to say as a line of the file "said"; the
// audio they open is libao's null driver (chosen by the .libao of the
// server's HOME, the same directory), so nothing is played.
class PrivateSpeechd {
 public:
  // Why the server cannot run here ("" when it can): not installed, or tulka
  // built without libspeechd.
  static std::string Missing();
  // Why the server itself cannot run here ("" when it can), for clients
  // other than tulka.
  static std::string ServerMissing();
  // Starts the server; synthDelay seconds (0: none) pass before each text is
  // written, so that a text is still being spoken when the next call comes.
  // One output module for each of voices, with one voice in that language.
  // False, with a failure added to the calling test, when it does not start.
  bool Start(int synthDelay = 0, const std::vector<std::string>& voices = {"cs"});
  // As Start, but listening on a free TCP port of 127.0.0.1 (Port) instead
  // of the unix socket, for clients that reach the server only that way
  // (yasr).
  bool StartOnPort(int synthDelay = 0);
  void Stop();
  ~PrivateSpeechd() { Stop(); }

  // The lines the output module was given, once there are at least count of
  // them (at most 20 s).
  std::vector<std::string> Said(size_t count);
  // The same, once text is among them.
  std::vector<std::string> SaidThrough(const std::string& text);
  std::string Log();
  // Waits until what appears in the log; false after 20 s.
  bool LogShows(const std::string& what);
  // What the clients asked for, in order, as the log tells it, one a line:
  // "text T", "char C", "tone" (a sound icon), "cancel".
  std::string Calls();
  // The value of SPEECHD_ADDRESS that reaches this server.
  std::string Address() const {
    return Port > 0 ? "inet_socket:127.0.0.1:" + std::to_string(Port) : "unix_socket:" + Socket;
  }

  std::string Dir, Socket;
  int Port = 0;  // set by StartOnPort

 private:
  bool Launch(int synthDelay, const std::vector<std::string>& voices, bool onPort);
  pid_t Server_ = -1;
};
