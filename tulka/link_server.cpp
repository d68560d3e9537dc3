// tulka/link_server.cpp — the driver's side of the link: starts the program
// with its end of the socket on descriptor 96 and answers its requests until
// it exits; see link_server.h.
// Owns: the socket pair, the child process, the time limit and the request
// loop.
// Used by: every front end of tulka.
// Leaves to the front end: every answer a person (or a script) gives, and
// how texts are shown.
// A request that does not fit its kind ends the link; the program then sees
// end of file, which it takes as a lost driver. SIGPIPE is ignored here, and
// every send passes MSG_NOSIGNAL besides, so a program that went away can
// never kill the driver.
#include "tulka/link_server.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/link.h"

// ---- The time limit ----

static volatile sig_atomic_t TimeUp = 0;

static void OnAlarm(int) { TimeUp = 1; }

// SIGALRM without SA_RESTART, so a blocked waitpid returns at the limit.
static void StartTimeLimit(int seconds) {
  TimeUp = 0;
  if (seconds <= 0) return;
  struct sigaction sa = {};
  sa.sa_handler = OnAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGALRM, &sa, nullptr);
  alarm(static_cast<unsigned>(seconds));
}

// ---- Starting the program ----

// In the child: the link end on descriptor 96, no other descriptor of ours
// left open, then the program. The socket pair is made close-on-exec, and so
// must be every descriptor a front end opens. Only async-signal-safe calls
// after fork.
[[noreturn]] static void StartChild(char* const argv[], int programEnd, int driverEnd) {
  signal(SIGPIPE, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  if (programEnd == LinkFd) {
    int flags = fcntl(LinkFd, F_GETFD);
    if (flags < 0 || fcntl(LinkFd, F_SETFD, flags & ~FD_CLOEXEC) < 0) _exit(127);
  } else {
    if (dup2(programEnd, LinkFd) < 0) _exit(127);  // dup2 leaves FD_CLOEXEC clear
    close(programEnd);
  }
  if (driverEnd != LinkFd) close(driverEnd);
  execvp(argv[0], argv);
  _exit(127);
}

// ---- Answering requests ----

struct ServerState {
  const FrontEnd* Fe;
  std::vector<uint8_t> Fetched;  // entry numbers asked for with interrupt 60h
  bool BoundTold = false;
};

static void TellBound(ServerState& s) {
  if (s.BoundTold || s.Fetched.empty()) return;
  s.BoundTold = true;
  if (s.Fe->Bound != nullptr) s.Fe->Bound(s.Fe->Context, s.Fetched);
}

// The reply to one entry call. False when the request is malformed or the
// front end closes the link.
static bool AnswerEntryCall(ServerState& s, const std::string& body, std::string* reply) {
  const FrontEnd& fe = *s.Fe;
  void* ctx = fe.Context;
  size_t at = 1;
  uint8_t entry;
  if (!GetU8(body, &at, &entry)) return false;
  TellBound(s);
  const std::string args = body.substr(at);
  uint16_t result = 0;
  std::string data;
  at = 0;
  switch (entry) {
    case EntryReadKey:
      if (!args.empty() || !fe.Key(ctx, &result)) return false;
      break;
    case EntryExit:
    case EntryRegister1:
      if (!args.empty() || !fe.OtherCall(ctx, entry, args)) return false;
      break;
    case EntryRegister3:
    case EntryRegister2:
      if (args.size() != 4 || !fe.OtherCall(ctx, entry, args)) return false;
      break;
    case EntryCommandNames: {
      std::vector<std::string> names(16);
      for (auto& name : names)
        if (!GetText(args, &at, &name)) return false;
      if (at != args.size() || !fe.CommandNames(ctx, names)) return false;
      break;
    }
    case EntryTitle: {
      std::string title;
      if (!GetText(args, &at, &title) || at != args.size() || !fe.Title(ctx, title)) return false;
      break;
    }
    case EntryInputLine: {
      uint16_t maximum;
      std::string initial, line;
      if (!GetU16(args, &at, &maximum) || !GetText(args, &at, &initial) || at != args.size()) return false;
      if (!fe.InputLine(ctx, maximum, initial, &line, &result)) return false;
      PutText(&data, line);
      break;
    }
    case EntrySignal: {
      uint16_t argument;
      if (!GetU16(args, &at, &argument) || at != args.size() || !fe.Signal(ctx, argument)) return false;
      break;
    }
    case EntrySpeak: {
      std::string text;
      if (!GetText(args, &at, &text) || at != args.size() || !fe.Speak(ctx, text)) return false;
      break;
    }
    case EntryYesNo: {
      uint16_t mode;
      std::string question;
      bool yes = false;
      if (!GetU16(args, &at, &mode) || !GetText(args, &at, &question) || at != args.size()) return false;
      if (!fe.YesNo(ctx, mode, question, &yes)) return false;
      result = yes ? 1 : 0;
      break;
    }
    default:
      if (!fe.OtherCall(ctx, entry, args)) return false;
      break;
  }
  PutU16(reply, result);
  *reply += data;
  return true;
}

// The reply to one request, or false to end the link.
static bool Answer(ServerState& s, const std::string& body, std::string* reply) {
  size_t at = 1;
  switch (static_cast<uint8_t>(body[0])) {
    case RequestVector: {
      uint8_t vector;
      if (!GetU8(body, &at, &vector) || at != body.size()) return false;
      // Only interrupt 60h is ours; any other vector is empty.
      PutU16(reply, vector == DriverInterrupt ? LinkVectorOffset : 0);
      PutU16(reply, vector == DriverInterrupt ? LinkVectorSegment : 0);
      return true;
    }
    case RequestInterrupt: {
      uint16_t ax, cx;
      if (!GetU16(body, &at, &ax) || !GetU16(body, &at, &cx) || at != body.size()) return false;
      if (ax == GiveEntryAddress && cx <= 0xFF) {
        s.Fetched.push_back(static_cast<uint8_t>(cx));
        PutU16(reply, LinkEntryOffset(static_cast<uint8_t>(cx)));
        PutU16(reply, LinkVectorSegment);
      } else {
        PutU16(reply, 0);
        PutU16(reply, 0);
      }
      return true;
    }
    case RequestEntryCall:
      return AnswerEntryCall(s, body, reply);
    default:
      return false;
  }
}

// ---- Serving ----

static int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

int ServeProgram(char* const argv[], const FrontEnd& frontEnd, int timeoutSeconds) {
  signal(SIGPIPE, SIG_IGN);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 127;
  pid_t child = fork();
  if (child < 0) {
    close(sv[0]);
    close(sv[1]);
    return 127;
  }
  if (child == 0) StartChild(argv, sv[1], sv[0]);
  close(sv[1]);
  const int link = sv[0];
  StartTimeLimit(timeoutSeconds);

  ServerState s;
  s.Fe = &frontEnd;
  if (frontEnd.Linked != nullptr) frontEnd.Linked(frontEnd.Context, link);
  std::string body, reply;
  while (TimeUp == 0 && LinkReceive(link, &body, &TimeUp)) {
    reply.clear();
    if (!Answer(s, body, &reply) || !LinkSend(link, reply, &TimeUp)) break;
  }
  // Ending the link tells a program that is still running that its driver
  // went away; it then ends as on a lost driver.
  close(link);
  TellBound(s);

  // Reaped by polling, so an alarm that falls between two calls is not lost.
  int status = 0;
  for (;;) {
    pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) break;
    if (r < 0 && errno != EINTR) {
      alarm(0);
      return 127;
    }
    if (TimeUp != 0) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return 124;
    }
    usleep(10 * 1000);
  }
  alarm(0);
  if (frontEnd.Ended != nullptr) frontEnd.Ended(frontEnd.Context, status);
  return ExitCodeOf(status);
}
