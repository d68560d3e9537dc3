// tests/support/screen_reader.cpp — yasr and fenrir over a private
// speech-dispatcher in a tmux terminal; see screen_reader.h.
// Owns: the reader homes it writes and the readers, terminals and servers
// it starts.
// Used by: tests/screen_reader_test.cpp.
#include "tests/support/screen_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/e2e.h"

static const char YasrBin[] = "/usr/bin/yasr";
static const char YasrConf[] = "/etc/yasr/yasr.conf";
static const char FenrirBin[] = "/usr/bin/fenrir";
static const char FenrirSettings[] = "/etc/fenrirscreenreader/settings/settings.conf";
static const char SpdSayBin[] = "/usr/bin/spd-say";

std::string ReaderName(Reader reader) { return reader == Reader::Yasr ? "yasr" : "fenrir"; }

// ---- Words ----

std::vector<std::string> HeardWords(const std::vector<std::string>& texts) {
  std::vector<std::string> words;
  for (const std::string& text : texts) {
    std::string word;
    for (char c : text) {
      unsigned char b = static_cast<unsigned char>(c);
      if (b >= 0x80 || std::isalnum(b)) {
        word += c;
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool InOrder(const std::vector<std::string>& want, const std::vector<std::string>& words) {
  size_t at = 0;
  for (const std::string& word : words)
    if (at < want.size() && word == want[at]) at++;
  return at == want.size();
}

// ---- Configuration files ----

static std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Setting {
  std::string Section, Key, Value;
};

// An INI text with each setting given its value: in place where its section
// has the key, else added at the end of its section, or in a section of
// its own at the end. Keys are matched as fenrir's parser matches them,
// without regard to case.
static std::string WithSettings(const std::string& ini, const std::vector<Setting>& settings) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<bool> written(settings.size(), false);
  std::string out, section;
  auto closeSection = [&] {
    for (size_t i = 0; i < settings.size(); i++)
      if (!written[i] && settings[i].Section == section) {
        out += settings[i].Key + "=" + settings[i].Value + "\n";
        written[i] = true;
      }
  };
  for (const std::string& raw : SplitLines(ini)) {
    std::string line = Trimmed(raw);
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      closeSection();
      section = line.substr(1, line.size() - 2);
      out += raw + "\n";
      continue;
    }
    size_t eq = line.find('=');
    bool replaced = false;
    if (!line.empty() && line[0] != '#' && line[0] != ';' && eq != std::string::npos)
      for (size_t i = 0; i < settings.size() && !replaced; i++)
        if (settings[i].Section == section && lower(settings[i].Key) == lower(Trimmed(line.substr(0, eq)))) {
          out += settings[i].Key + "=" + settings[i].Value + "\n";
          written[i] = replaced = true;
        }
    if (!replaced) out += raw + "\n";
  }
  closeSection();
  for (size_t i = 0; i < settings.size(); i++)
    if (!written[i]) {
      section = settings[i].Section;
      out += "[" + section + "]\n";
      closeSection();
    }
  return out;
}

bool ScreenReader::WriteYasrConf() {
  std::string debian = ReadWholeFile(YasrConf);
  if (debian.empty()) {
    ADD_FAILURE() << "cannot read " << YasrConf;
    return false;
  }
  std::string out, section;
  bool portSet = false;
  for (const std::string& line : SplitLines(debian)) {
    if (!line.empty() && line[0] == '[') section = line;
    if (line.rfind("synthesizer=", 0) == 0) {
      out += "synthesizer=speech dispatcher\n";
    } else if (line.rfind("synthesizer port=", 0) == 0) {
      out += "synthesizer port=127.0.0.1:" + std::to_string(Server_.Port) + "\n";
      portSet = true;
    } else if (line.rfind("key echo=", 0) == 0) {
      out += "key echo=keys\n";
    } else if (section == "[speech dispatcher]" &&
               (line.rfind("language=", 0) == 0 || line.rfind("output module=", 0) == 0)) {
      // left out: yasr takes only its own few values here
    } else {
      out += line + "\n";
    }
  }
  if (!portSet) {
    ADD_FAILURE() << YasrConf << " has no \"synthesizer port\" line to set";
    return false;
  }
  WriteWholeFile(Home_ + "/.yasr.conf", out);
  return true;
}

bool ScreenReader::WriteFenrirSettings(const std::vector<std::string>& argv) {
  std::string debian = ReadWholeFile(FenrirSettings);
  if (debian.empty()) {
    ADD_FAILURE() << "cannot read " << FenrirSettings;
    return false;
  }
  std::string shell;
  for (const std::string& word : argv) shell += (shell.empty() ? "" : " ") + Quoted(word);
  WriteWholeFile(Home_ + "/settings.conf",
                 WithSettings(debian, {
                                          {"sound", "enabled", "False"},
                                          {"sound", "driver", "dummyDriver"},
                                          {"speech", "enabled", "True"},
                                          {"speech", "driver", "genericDriver"},
                                          {"speech", "genericSpeechCommand",
                                           std::string(SpdSayBin) + " -w -l fenrirLanguage -- \"fenrirText\""},
                                          {"speech", "language", "cs"},
                                          {"braille", "enabled", "False"},
                                          {"braille", "driver", "dummyDriver"},
                                          {"screen", "driver", "ptyDriver"},
                                          {"keyboard", "driver", "ptyDriver"},
                                          {"keyboard", "keyboardLayout", "pty"},
                                          {"keyboard", "charEcho", "True"},
                                          {"general", "debugLevel", "3"},
                                          {"general", "debugMode", "File"},
                                          {"general", "debugFile", Home_ + "/fenrir.log"},
                                          {"general", "autoSpellCheck", "False"},
                                          {"general", "shell", shell},
                                          {"remote", "driver", "dummyDriver"},
                                      }));
  return true;
}

// ---- Running ----

static int ReaderCount = 0;  // each reader's terminal a tmux server of its own

ScreenReader::ScreenReader(Reader reader)
    : Reader_(reader), Term_("reader-" + ReaderName(reader) + "-" + std::to_string(++ReaderCount)) {}

std::string ScreenReader::Missing(Reader reader) {
  if (!HaveTmux()) return "tmux is missing";
  std::string server = PrivateSpeechd::ServerMissing();
  if (!server.empty()) return server;
  if (reader == Reader::Yasr) {
    if (access(YasrBin, X_OK) != 0 || access(YasrConf, R_OK) != 0) return "yasr (Debian's package) is not installed";
  } else {
    if (access(FenrirBin, X_OK) != 0 || access(FenrirSettings, R_OK) != 0)
      return "fenrir (Debian's package) is not installed";
    if (access(SpdSayBin, X_OK) != 0) return "spd-say (speech-dispatcher's client) is not installed";
  }
  return "";
}

bool ScreenReader::Start(const std::string& dir, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    ADD_FAILURE() << "the program must be named by its full path";
    return false;
  }
  if (!Server_.StartOnPort()) return false;
  Home_ = MakeTempDir("reader-home-" + ReaderName(Reader_));
  Dir_ = dir;
  // The program runs in a shell that stays after it, as the user's shell
  // does: fenrir ends with its shell, cutting off the program's last text.
  // The shell notes its process, the leader of a session of its own under
  // either reader, so that Stop can end it and the program: under yasr they
  // hold yasr's end of its terminal (inherited), so they would outlive yasr.
  std::vector<std::string> program = {
      "/bin/sh", "-c",
      "echo $$ >'" + Home_ + "/program.pid'; \"$@\"; echo \"" + Exited + "$?]\"; exec sleep 600", "sh"};
  program.insert(program.end(), argv.begin(), argv.end());
  if (!(Reader_ == Reader::Yasr ? WriteYasrConf() : WriteFenrirSettings(program))) return false;
  // HOME is the reader's home and so the program's too, and tulka's
  // remembered key map is in dir as under Terminal::Start: nothing of the
  // person running the tests is read or written.
  std::string command = "HOME=" + Quoted(Home_) + " XDG_CONFIG_HOME=" + Quoted(dir + "/.config") +
                        " SPEECHD_ADDRESS=" + Quoted(Server_.Address());
  for (const std::string& e : env) {
    size_t eq = e.find('=');
    command += " " + e.substr(0, eq + 1) + Quoted(e.substr(eq + 1));
  }
  if (Reader_ == Reader::Yasr) {
    // "--": yasr's getopt would take the program's options as its own.
    command += std::string(" ") + YasrBin + " --";
    for (const std::string& word : program) command += " " + Quoted(word);
  } else {
    command += std::string(" ") + FenrirBin + " -s " + Quoted(Home_ + "/settings.conf");
  }
  Term_.Start(dir, command);
  Started_ = !::testing::Test::HasFatalFailure();
  return Started_;
}

// SIGTERM to a process group, SIGKILL to what is left of it after 5 s.
static void EndGroup(pid_t leader) {
  if (leader <= 0 || kill(-leader, SIGTERM) != 0) return;
  for (int i = 0; i < 100 && kill(-leader, 0) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(-leader, SIGKILL);
}

void ScreenReader::Stop() {
  if (Started_) {
    EndGroup(Term_.PanePid());
    Term_.KillSession();
    // The program, if it is still the one this test started (it runs in
    // the test's directory).
    int program = 0;
    std::string cwd(4096, '\0');
    if (std::sscanf(ReadWholeFile(Home_ + "/program.pid").c_str(), "%d", &program) == 1 && program > 0) {
      ssize_t n = readlink(("/proc/" + std::to_string(program) + "/cwd").c_str(), cwd.data(), cwd.size());
      if (n > 0 && cwd.substr(0, static_cast<size_t>(n)) == Dir_) EndGroup(program);
    }
    Started_ = false;
  }
  Server_.Stop();
}

std::vector<std::string> ScreenReader::Said() { return Server_.Said(0); }

std::string ScreenReader::Dump(size_t from) {
  std::vector<std::string> said = Said();
  std::string out = "said from text " + std::to_string(from) + " on:\n";
  for (size_t i = from; i < said.size(); i++) out += "  [" + std::to_string(i) + "] " + said[i] + "\n";
  return out + "on the screen:\n" + Term_.Screen();
}

int ScreenReader::WaitSaid(const std::string& what, size_t from, int seconds) {
  for (int i = 0; i < 20 * seconds; i++) {
    std::vector<std::string> said = Said();
    for (size_t at = from; at < said.size(); at++)
      if (said[at].find(what) != std::string::npos) return static_cast<int>(at);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << ReaderName(Reader_) << " never said \"" << what << "\"; " << Dump(from);
  return -1;
}

bool ScreenReader::WaitHeard(size_t from, const std::function<bool(const std::vector<std::string>&)>& done,
                             const std::string& waitingFor) {
  for (int i = 0; i < 400; i++) {
    std::vector<std::string> said = Said();
    if (said.size() >= from && done(std::vector<std::string>(said.begin() + static_cast<long>(from), said.end())))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << ReaderName(Reader_) << " never said " << waitingFor << "; " << Dump(from);
  return false;
}

bool ScreenReader::WaitMore(size_t count, int ms) {
  for (int waited = 0;; waited += 50) {
    if (Said().size() > count) return true;
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
