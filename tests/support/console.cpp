// tests/support/console.cpp — keys, terminals and a private
// speech-dispatcher for the console tests; see console.h.
// Owns: the tmux and speech-dispatcher servers it starts.
// Used by: the console tests and tests/support/screen_reader.cpp.
#include "tests/support/console.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/e2e.h"

// POSIX leaves this declaration to the program. RunCommand hands the environment on unchanged;
// Launch copies it with another HOME.
extern char** environ;

// ---- Keys and bytes ----

ConsoleKey Key(KeyName name, bool shift, bool ctrl, uint8_t function) {
  ConsoleKey k;
  k.Name = name;
  k.Shift = shift;
  k.Ctrl = ctrl;
  k.Function = function;
  return k;
}

ConsoleKey Char(uint32_t cp, bool ctrl) {
  ConsoleKey k;
  k.Name = KeyName::Char;
  k.CodePoint = cp;
  k.Ctrl = ctrl;
  return k;
}

std::vector<ConsoleKey> Typed(const std::string& utf8) {
  std::vector<ConsoleKey> keys;
  // NextCodePoint moves at past the bytes it decoded, so the loop has no step of its own and a
  // multi-byte character gives one key.
  for (size_t at = 0; at < utf8.size();) keys.push_back(Char(NextCodePoint(utf8, &at)));
  return keys;
}

std::string Bytes(CodePage page, const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCodePage(page, utf8, &out)) << utf8;
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (char c : bytes) {
    // Without the cast a char of 80h or above could be sign-extended and print as FFFFFFE1 instead
    // of E1, which the four-byte buffer would cut short.
    std::snprintf(b, sizeof b, "%02X", static_cast<uint8_t>(c));
    out += b;
  }
  return out;
}

// ---- Commands and terminals ----

int RunCommand(const std::vector<std::string>& args, std::string* out) {
  // Returns the command's exit code, or -1 when the pipe or the spawn fails or a signal ended the
  // command. The text in out is set only once the command has run.
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only a captured run gets the pipe: a tmux server started by the command
  // would hold it open for ever.
  if (out) {
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // File actions run in the order they were added, so the pipe is already duplicated onto
  // descriptor 1 when the child closes both original ends.
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFd[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the reading starts, or read would never report the end
  // of the data.
  close(pipeFd[1]);
  std::string text;
  // The pipe is drained before waitpid, since a command with more output than the pipe holds would
  // block and never exit. An uncaptured run has no writer left, so the loop ends at once.
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTmux() { return RunCommand({"tmux", "-V"}) == 0; }

// Counts matches that do not overlap: "aa" stands twice in "aaaa". The search moves on by the
// length of what, which therefore has to be non-empty.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

// Steps and dir stand inside single quotes for the shell, so neither may contain one; options is
// unquoted and splits into separate arguments. FakeLog reads the log named here.
std::string FakeCommand(const std::string& dir, const std::string& steps, const std::string& options) {
  return "CONSOLE_FAKE='" + steps + "' CONSOLE_FAKE_LOG='" + dir + "/log' " + TULKA_BIN + " " + options + " " +
         CONSOLE_FAKE_BIN;
}

std::string FakeLog(const std::string& dir) { return ReadWholeFile(dir + "/log"); }

// The tag and the process id give each test process a tmux server of its own, which the destructor
// can kill without touching the user's sessions.
Terminal::Terminal(const std::string& tag) : Socket_("zz-console-" + tag + "-" + std::to_string(getpid())) {}

Terminal::~Terminal() { RunCommand({"tmux", "-L", Socket_, "kill-server"}); }

void Terminal::Start(const std::string& dir, const std::string& command, int columns) {
  // The background subshell kills the server after 300 seconds, in case the destructor never runs.
  // After the command, the shell prints its exit status and whether icanon and echo are on, a
  // leading minus meaning off, then the End marker. The last sleep keeps the pane alive so that
  // the screen can still be read.
  std::string shell = "(sleep 300; tmux -L " + Socket_ + " kill-server) >/dev/null 2>&1 & cd '" + dir +
                      "' && export LC_ALL=C.UTF-8 XDG_CONFIG_HOME=\"$PWD/.config\"; " + command +
                      "; echo \"[exit $?]\"; echo \"[tty $(stty -a | tr ' ;' '\\n\\n' | grep -x -E -- "
                      "'-?(icanon|echo)' | tr '\\n' ' ')]\"; echo '" + End + "'; exec sleep 600";
  // The configuration is read from /dev/null so that the user's own tmux settings cannot change
  // the keys or the screen. The session is named t, the target the other methods use.
  ASSERT_EQ(RunCommand({"tmux", "-L", Socket_, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns),
                        "-y", "50", "-s", "t", "sh", "-c", shell}),
            0);
}

// These are tmux key names, so "Enter" presses the key; Type passes -l, which sends the same word
// as five letters.
void Terminal::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"tmux", "-L", Socket_, "send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  RunCommand(args);
}

void Terminal::Type(const std::string& text) { RunCommand({"tmux", "-L", Socket_, "send-keys", "-t", "t", "-l", text}); }

// Takes the scroll-back history too and joins wrapped lines, so a text broken at the right edge is
// still found whole. Visible does neither, which keeps its rows in step with the cursor's.
std::string Terminal::Screen() {
  std::string out;
  RunCommand({"tmux", "-L", Socket_, "capture-pane", "-p", "-J", "-t", "t", "-S", "-", "-E", "-"}, &out);
  return out;
}

std::string Terminal::Visible() {
  std::string out;
  RunCommand({"tmux", "-L", Socket_, "capture-pane", "-p", "-t", "t"}, &out);
  return out;
}

// Both values are set to -1 first and stay so when tmux gives no readable answer. Columns and rows
// count from 0.
void Terminal::Cursor(int* column, int* row) {
  std::string out;
  RunCommand({"tmux", "-L", Socket_, "display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}"}, &out);
  *column = *row = -1;
  std::sscanf(out.c_str(), "%d %d", column, row);
}

std::vector<std::string> Terminal::Rows() {
  std::vector<std::string> rows;
  std::stringstream in(Visible());
  // For a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the row becomes
  // empty. Empty rows at the bottom are then dropped, while those in between stay and keep the row
  // numbers right.
  for (std::string row; std::getline(in, row);) rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

bool Terminal::Bell() {
  std::string out;
  RunCommand({"tmux", "-L", Socket_, "display-message", "-p", "-t", "t", "#{window_bell_flag}"}, &out);
  return out == "1\n";
}

// Polls for at least 20 seconds (400 waits of 50 ms). The count covers the history as well, so to
// wait for a repeated text the caller has to include its earlier appearances. A timeout marks the
// test failed but does not stop it.
bool Terminal::WaitFor(const std::string& what, size_t count) {
  for (int i = 0; i < 400; i++) {
    if (CountOf(Screen(), what) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "never saw \"" << what << "\" x" << count << " on:\n" << Screen();
  return false;
}

bool Terminal::WaitForCursor(int column, int row) {
  int c = -1, r = -1;
  for (int i = 0; i < 400; i++) {
    Cursor(&c, &r);
    if (c == column && r == row) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the cursor stayed at " << c << ", " << r << ", not " << column << ", " << row << ", on:\n"
                << Visible();
  return false;
}

void Terminal::KillSession() { RunCommand({"tmux", "-L", Socket_, "kill-session", "-t", "t"}); }

pid_t Terminal::PanePid() {
  std::string out;
  if (RunCommand({"tmux", "-L", Socket_, "display-message", "-p", "-t", "t", "#{pane_pid}"}, &out) != 0) return -1;
  int pid = -1;
  // The number has to parse and be positive, so callers get either a process id or -1.
  return std::sscanf(out.c_str(), "%d", &pid) == 1 && pid > 0 ? pid : -1;
}

// ---- A private speech-dispatcher ----

static const char SpeechdServer[] = "/usr/bin/speech-dispatcher";
static const char SpeechdModules[] = "/usr/lib/speech-dispatcher-modules";

std::string PrivateSpeechd::Missing() {
#ifndef ZAZNAM_HAVE_SPEECHD
  return "built without libspeechd";
#else
  return ServerMissing();
#endif
}

std::string PrivateSpeechd::ServerMissing() {
  if (access(SpeechdServer, X_OK) != 0 || access((std::string(SpeechdModules) + "/sd_generic").c_str(), X_OK) != 0)
    return "speech-dispatcher (Debian's package) is not installed";
  return "";
}

// A last line without a newline counts too, so "a\nb" and "a\nb\n" both give two lines; empty text
// gives none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A TCP port of 127.0.0.1 that nothing listens on now (0 when none is
// found); the server binds it a moment later.
static int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  // Port 0 in the zeroed address lets the system choose, and getsockname tells which port it
  // chose. The socket never listens, so closing it frees the port for the server.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

static bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return up;
}

bool PrivateSpeechd::Start(int synthDelay, const std::vector<std::string>& voices) {
  return Launch(synthDelay, voices, false);
}

bool PrivateSpeechd::StartOnPort(int synthDelay) { return Launch(synthDelay, {"cs"}, true); }

// Builds a whole setup in a fresh directory (configuration, log, socket, spoken text), starts the
// server on it and waits until it can be reached. Returns false with a test failure added when a
// step fails.
bool PrivateSpeechd::Launch(int synthDelay, const std::vector<std::string>& voices, bool onPort) {
  Dir = MakeTempDir("console-speechd");
  Socket = Dir + "/speechd.sock";
  if (mkdir((Dir + "/conf").c_str(), 0700) != 0 || mkdir((Dir + "/conf/modules").c_str(), 0700) != 0 ||
      mkdir((Dir + "/log").c_str(), 0700) != 0) {
    ADD_FAILURE() << "cannot make " << Dir;
    return false;
  }
  std::string modules;
  std::string delay = synthDelay > 0 ? "sleep " + std::to_string(synthDelay) + "; " : "";
  for (size_t i = 0; i < voices.size(); i++) {
    // The first voice's module is plain "file", the name DefaultModule gives below; the next are
    // file2, file3 and so on.
    std::string name = i == 0 ? "file" : "file" + std::to_string(i + 1);
    modules += "AddModule \"" + name + "\" \"sd_generic\" \"" + name + ".conf\"\n";
    const std::string& lang = voices[i];
    // Instead of making sound, the module appends each text as a line to the file said, which Said
    // and SaidThrough read. A delay of 2 puts "sleep 2; " in front, so that an utterance lasts.
    WriteWholeFile(Dir + "/conf/modules/" + name + ".conf",
                   "GenericExecuteSynth \"" + delay + "printf '%s\\\\n' \\'$DATA\\' >> " + Dir + "/said\"\n"
                   "GenericLanguage \"" + lang + "\" \"" + (lang == "cs" ? "czech" : lang) + "\" \"utf-8\"\n"
                   "AddVoice \"" + lang + "\" \"male1\" \"" + lang + "\"\n"
                   // One text, one line: the module would cut a long text
                   // (a screen reader's whole screen) and lose letters at the cuts.
                   "GenericMaxChunkLength 100000\n");
  }
  WriteWholeFile(Dir + "/conf/speechd.conf", "LogLevel 5\n"
                                             "LogDir \"" + Dir + "/log\"\n"
                                             "AudioOutputMethod \"libao\"\n" + modules +
                                             "DefaultModule file\n"
                                             "DefaultLanguage \"cs\"\n");
  // libao looks for this file in the home directory, which is why HOME is pointed at Dir below;
  // the null driver keeps the tests silent.
  WriteWholeFile(Dir + "/.libao", "default_driver=null\n");
  std::vector<std::string> env = {"HOME=" + Dir};
  for (char** e = environ; *e; e++)
    if (std::strncmp(*e, "HOME=", 5) != 0) env.push_back(*e);
  // The pointers lead into the strings of env, which must not change until the spawn is done.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // With -s the server stays in the foreground, so the spawned process id remains its own and Stop
  // can signal it. With -t 120 it ends by itself after two minutes without clients.
  std::vector<std::string> args = {SpeechdServer, "-s", "-t", "120", "-C", Dir + "/conf", "-S", Socket,
                                   "-P", Dir + "/speechd.pid", "-L", Dir + "/log", "-m", SpeechdModules};
  Port = 0;
  if (onPort) {
    Port = FreePort();
    if (Port == 0) {
      ADD_FAILURE() << "no free TCP port for speech-dispatcher";
      return false;
    }
    args.insert(args.end(), {"-c", "inet_socket", "-p", std::to_string(Port)});
  }
  // Built only after the port arguments are in, since inserting them may move the strings these
  // pointers lead to.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (Dir + "/stdout").c_str(), O_WRONLY | O_CREAT, 0600);
  // Standard error follows standard output into the file that the failure message below shows.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the server the leader of a new process group, so Stop can reach the modules it
  // starts as well.
  posix_spawnattr_setpgroup(&attr, 0);
  int rc = posix_spawn(&Server_, SpeechdServer, &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    Server_ = -1;
    ADD_FAILURE() << "speech-dispatcher did not start";
    return false;
  }
  auto up = [&] { return onPort ? Listening(Port) : FileExists(Socket); };
  for (int i = 0; i < 400 && !up(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Server_ stays set after this timeout, so Stop can still end a server that was started but
  // never came up.
  if (!up()) {
    ADD_FAILURE() << "no socket from speech-dispatcher:\n" << ReadWholeFile(Dir + "/stdout");
    return false;
  }
  return true;
}

void PrivateSpeechd::Stop() {
  // Without this check a Server_ of -1 would turn into process 1 in the kill below, and 0 into the
  // test's own group.
  if (Server_ <= 0) return;
  kill(-Server_, SIGTERM);
  int status = 0;
  // waitpid gives 0 while the server still runs, so it has about five seconds to end by itself
  // before SIGKILL.
  for (int i = 0; i < 100 && waitpid(Server_, &status, WNOHANG) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(-Server_, SIGKILL);  // whatever is left of the group, the server itself included
  waitpid(Server_, &status, WNOHANG);
  Server_ = -1;
}

// Returns what is there once count lines exist, possibly more, or after about 20 seconds whatever
// was said. It adds no failure itself, so the caller has to check the lines.
std::vector<std::string> PrivateSpeechd::Said(size_t count) {
  std::vector<std::string> lines;
  for (int i = 0; i < 400; i++) {
    lines = SplitLines(ReadWholeFile(Dir + "/said"));
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

std::vector<std::string> PrivateSpeechd::SaidThrough(const std::string& text) {
  std::vector<std::string> lines;
  for (int i = 0; i < 400; i++) {
    lines = SplitLines(ReadWholeFile(Dir + "/said"));
    // The text has to equal a whole line, not just a part of one.
    if (std::find(lines.begin(), lines.end(), text) != lines.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

std::string PrivateSpeechd::Log() { return ReadWholeFile(Dir + "/log/speech-dispatcher.log"); }

std::string PrivateSpeechd::Calls() {
  // The log names a command before the message it queues, so next remembers the kind until that
  // message comes and then falls back to text.
  std::string calls, next = "text ";
  for (const std::string& line : SplitLines(Log())) {
    if (line.find("Cancel received from fd") != std::string::npos) calls += "cancel\n";
    if (line.find("Command caught: \"char\"") != std::string::npos) next = "char ";
    if (line.find("Command caught: \"sound_icon\"") != std::string::npos) next = "tone";
    size_t at = line.find("Queueing message |");
    if (at == std::string::npos) continue;
    // 18 is the length of "Queueing message |". Searching from the right for the end keeps a bar
    // inside the text: a line with |a|b| with priority gives "text a|b".
    at += 18;
    calls += next == "tone" ? "tone\n" : next + line.substr(at, line.rfind("| with priority") - at) + "\n";
    next = "text ";
  }
  return calls;
}

bool PrivateSpeechd::LogShows(const std::string& what) {
  for (int i = 0; i < 400; i++) {
    if (Log().find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
