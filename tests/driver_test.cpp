// The driver binding and its wrappers: over a real socket pair with a peer
// in this process answering a forked program, and over a test transport;
// and the link's frames themselves over a socket pair.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dos/exit.h"
#include "driver/driver.h"
#include "link/link.h"

namespace {

// ---- A peer on the link ----

enum class PeerAction { Reply, Close, Hold };
struct PeerAnswer {
  PeerAction Action = PeerAction::Reply;
  std::string Body;      // the reply body, or the raw frame when Raw
  bool Raw = false;      // Body is sent as it stands, header and all
  bool Apart = false;    // the frame's head and body in two sends, read apart
};
using Peer = std::function<PeerAnswer(const std::string& request, pid_t child)>;

enum class Fd96 { Socket, Pipe, Closed };

struct PeerRun {
  int ExitCode = -1;
  std::string Stdout;
  std::vector<std::string> Requests;
};

std::string U16(uint16_t v) {
  std::string s;
  PutU16(&s, v);
  return s;
}

std::string Frame(const std::string& body) { return U16(static_cast<uint16_t>(body.size())) + body; }

bool SendAllOf(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits (5 s at most) until the count that request gives for fd is 0:
// FIONREAD counts the bytes waiting to be read at fd, SIOCOUTQ those sent
// from fd that the peer has not yet read.
void AwaitNone(int fd, unsigned long request) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int n = 0;
  while (ioctl(fd, request, &n) == 0 && n > 0 && std::chrono::steady_clock::now() < end) usleep(100);
}

// A driver that answers the vector with segment:offset and entry n with
// DX:AX = 2000h+n : n; entry calls get result 0 and no data.
PeerAnswer Resident(const std::string& request, uint16_t segment, uint16_t offset) {
  PeerAnswer a;
  uint8_t kind = static_cast<uint8_t>(request[0]);
  if (kind == RequestVector) a.Body = U16(offset) + U16(segment);
  if (kind == RequestInterrupt) {
    uint8_t n = static_cast<uint8_t>(request[3]);
    a.Body = U16(n) + U16(static_cast<uint16_t>(0x2000 + n));
  }
  if (kind == RequestEntryCall) a.Body = U16(0);
  return a;
}

// Runs body in a child with descriptor 96 as fd96 says and standard output
// into a pipe; the peer answers each request. A body that returns exits 99.
PeerRun RunWithPeer(Fd96 fd96, const std::function<void()>& body, const Peer& peer) {
  int sv[2], out[2], pipe96[2];
  EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  EXPECT_EQ(0, pipe(out));
  EXPECT_EQ(0, pipe(pipe96));
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(LinkFd);
    if (fd96 == Fd96::Socket) dup2(sv[1], LinkFd);
    if (fd96 == Fd96::Pipe) dup2(pipe96[0], LinkFd);
    dup2(out[1], STDOUT_FILENO);
    for (int fd : {sv[0], sv[1], out[0], out[1], pipe96[0], pipe96[1]}) close(fd);
    body();
    _exit(99);
  }
  close(sv[1]);
  close(out[1]);
  close(pipe96[0]);
  close(pipe96[1]);
  PeerRun run;
  std::string request;
  bool open = true;
  while (open && LinkReceive(sv[0], &request)) {
    run.Requests.push_back(request);
    PeerAnswer a = peer(request, child);
    if (a.Action == PeerAction::Close) break;
    if (a.Action == PeerAction::Hold) continue;
    if (a.Apart) {
      // The body only once the program has read the head.
      open = SendAllOf(sv[0], U16(static_cast<uint16_t>(a.Body.size())));
      AwaitNone(sv[0], SIOCOUTQ);
      open = open && SendAllOf(sv[0], a.Body);
      continue;
    }
    open = a.Raw ? send(sv[0], a.Body.data(), a.Body.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(a.Body.size())
                 : LinkSend(sv[0], a.Body);
  }
  close(sv[0]);
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.Stdout.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Binds, then exits 99 when every fetched entry holds the peer's address;
// 97 when binding found no driver (the start-up then says so: the
// end-to-end test of the spine hears it).
void BindAndCheckTable() {
  if (!BindDriver()) _exit(97);
  for (uint8_t n : DriverEntryNumbers)
    if (DriverEntryTable[n].Segment != 0x2000 + n || DriverEntryTable[n].Offset != n) _exit(98);
  _exit(99);
}

TEST(BindDriverTest, TheVectorSegmentDecidesWhetherTheDriverIsThere) {
  const struct {
    uint16_t Segment, Offset;
    bool Absent;
  } Cases[] = {{0xF000, 0x0000, true}, {0xEFFF, 0x0000, false}, {0x0000, 0x1234, true},
               {0xFFFF, 0xFFFF, true}, {0x0001, 0x0000, false}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Segment << ":" << c.Offset);
    PeerRun run = RunWithPeer(Fd96::Socket, BindAndCheckTable, [&](const std::string& r, pid_t) {
      return Resident(r, c.Segment, c.Offset);
    });
    ASSERT_FALSE(run.Requests.empty());
    EXPECT_EQ(std::string("\x35\x60"), run.Requests[0]);
    EXPECT_EQ("", run.Stdout);
    if (c.Absent) {
      EXPECT_EQ(97, run.ExitCode);
      EXPECT_EQ(1u, run.Requests.size());
    } else {
      EXPECT_EQ(99, run.ExitCode);
      ASSERT_EQ(97u, run.Requests.size());
      for (int i = 0; i < 96; i++)
        EXPECT_EQ(std::string("\x60\x00\x01", 3) + static_cast<char>(DriverEntryNumbers[i]) + '\0',
                  run.Requests[1 + i]);
    }
  }
}

TEST(BindDriverTest, NoLinkOrAFailedVectorExchangeCountsAsAbsent) {
  const auto absent = [](const PeerRun& run) {
    EXPECT_EQ(97, run.ExitCode);
    EXPECT_EQ("", run.Stdout);
  };
  const Peer never = [](const std::string&, pid_t) { return PeerAnswer{PeerAction::Close}; };
  absent(RunWithPeer(Fd96::Closed, BindAndCheckTable, never));
  absent(RunWithPeer(Fd96::Pipe, BindAndCheckTable, never));
  absent(RunWithPeer(Fd96::Socket, BindAndCheckTable, never));
  absent(RunWithPeer(Fd96::Socket, BindAndCheckTable, [](const std::string&, pid_t) {
    return PeerAnswer{PeerAction::Reply, std::string("\x00\x00\x34", 3)};  // one byte short
  }));
  absent(RunWithPeer(Fd96::Socket, BindAndCheckTable, [](const std::string&, pid_t) {
    return PeerAnswer{PeerAction::Reply, std::string("\x00\x00\x34\x12\x00", 5)};  // one byte too many
  }));
  // The entry table is the driver's own numbers, not checked further.
  std::vector<uint8_t> numbers(DriverEntryNumbers, DriverEntryNumbers + 96);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(147, numbers.back());
}

// (a) bound; (b) a line asked for; (c) the reply does not fit its kind;
// (d) the program ends with 0 and sends no further request.
TEST(DriverLinkTest, AMalformedReplyEndsTheProgramWithoutAnotherRequest) {
  const struct {
    const char* Why;
    std::string Frame;  // a whole frame, header included
  } Cases[] = {
      {"text past the frame's end", std::string("\x05\x00\x00\x00\x05" "ab", 7)},
      {"no text", std::string("\x02\x00\x00\x00", 4)},
      {"result cut short", std::string("\x01\x00\x00", 3)},
      {"bytes after the text", std::string("\x06\x00\x00\x00\x02" "ab!", 8)},
      {"an empty frame", std::string("\x00\x00", 2)},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Why);
    PeerRun run = RunWithPeer(
        Fd96::Socket,
        [] {
          BindDriver();
          PString line;
          DriverInputLine(line, 8);
          DriverSpeak(Str("after"));
        },
        [&](const std::string& r, pid_t) {
          if (static_cast<uint8_t>(r[0]) == RequestEntryCall && r[1] == EntryInputLine) return PeerAnswer{PeerAction::Reply, c.Frame, true};
          return Resident(r, 0x1234, 0);
        });
    EXPECT_EQ(0, run.ExitCode);
    ASSERT_EQ(98u, run.Requests.size());
    EXPECT_EQ(std::string("\xCA\x19\x08\x00\x00", 5), run.Requests.back());
  }
}

TEST(DriverLinkTest, AStopSignalWhileWaitingForAKeyEndsAsALostDriver) {
  PeerRun run = RunWithPeer(
      Fd96::Socket,
      [] {
        InstallSignalHandlers();
        BindDriver();
        DriverReadKey();
        DriverSpeak(Str("after"));
      },
      [](const std::string& r, pid_t child) {
        if (static_cast<uint8_t>(r[0]) == RequestEntryCall) {
          kill(child, SIGTERM);
          return PeerAnswer{PeerAction::Hold};
        }
        return Resident(r, 0x1234, 0);
      });
  EXPECT_EQ(0, run.ExitCode);
  ASSERT_EQ(98u, run.Requests.size());
  EXPECT_EQ(std::string("\xCA\x0C", 2), run.Requests.back());
}

TEST(DriverLinkTest, RepliesWhoseHeadAndBodyComeInTwoSendsAreEachOneExchange) {
  PeerRun run = RunWithPeer(Fd96::Socket, BindAndCheckTable, [](const std::string& r, pid_t) {
    PeerAnswer a = Resident(r, 0x1234, 0);
    a.Apart = true;
    return a;
  });
  EXPECT_EQ(99, run.ExitCode);
  EXPECT_EQ(97u, run.Requests.size());
}

// ---- The frames over a socket pair ----

// Writes bytes to `to` cut at `cuts`, each piece only once the reader at
// `from` has taken every byte before it, so that each cut falls between two
// reads.
void WriteInPieces(int to, int from, const std::string& bytes, const std::vector<size_t>& cuts) {
  size_t at = 0;
  for (size_t cut : cuts) {
    SendAllOf(to, bytes.substr(at, cut - at));
    AwaitNone(from, FIONREAD);
    at = cut;
  }
  SendAllOf(to, bytes.substr(at));
}

TEST(LinkFrameTest, AFrameSplitAcrossReadsIsReceivedWholeAndTheNextOneAfterIt) {
  for (size_t length : {1u, 2u, 3u, 300u, 65535u}) {
    std::string body(length, '\0');
    for (size_t i = 0; i < length; i++) body[i] = static_cast<char>(i * 7 + length);
    const std::string frame = Frame(body);
    const std::vector<std::vector<size_t>> Splits = {
        {}, {1}, {2}, {1, 2}, {3}, {2, 2 + length / 2}, {1, frame.size() - 1}, {frame.size() - 1}};
    for (const auto& split : Splits) {
      // Cuts inside the frame, in order; then the next frame, once this one is read.
      std::vector<size_t> cuts;
      for (size_t c : split)
        if (c > 0 && c < frame.size() && (cuts.empty() || c > cuts.back())) cuts.push_back(c);
      SCOPED_TRACE(testing::Message() << "length " << length << ", " << cuts.size() << " cuts from "
                                      << (cuts.empty() ? 0 : cuts[0]));
      cuts.push_back(frame.size());
      int sv[2];
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
      std::thread writer(WriteInPieces, sv[1], sv[0], frame + Frame("\x01next"), cuts);
      volatile sig_atomic_t stop = 0;
      std::string got, next;
      EXPECT_TRUE(LinkReceive(sv[0], &got, &stop));
      EXPECT_EQ(length, got.size());
      EXPECT_TRUE(got == body);
      EXPECT_TRUE(LinkReceive(sv[0], &next, &stop));
      EXPECT_EQ("\x01next", next);
      writer.join();
      close(sv[0]);
      close(sv[1]);
    }
  }
}

// The peer never sends unasked, so bytes after the frame in the read that
// holds it are a misbehaving peer, never the start of a reply.
TEST(LinkFrameTest, BytesBeyondTheFrameInTheSameReadBreakTheLink) {
  for (const std::string& beyond : {std::string("\x01", 1), Frame("\x01"), Frame(std::string(300, 'x'))}) {
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    ASSERT_TRUE(SendAllOf(sv[1], Frame("ab") + beyond));
    std::string got;
    EXPECT_FALSE(LinkReceive(sv[0], &got));
    close(sv[0]);
    close(sv[1]);
  }
}

TEST(LinkFrameTest, AnEmptyFrameOrAnEndBeforeTheFrameIsWholeIsRefused) {
  const std::string Cases[] = {
      "", "\x03", std::string("\x03\x00", 2), std::string("\x03\x00" "ab", 4),
      std::string("\x00\x00", 2), std::string("\x00\x00\x01\x00x", 5),
  };
  for (const std::string& sent : Cases) {
    SCOPED_TRACE(sent.size());
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    ASSERT_TRUE(SendAllOf(sv[1], sent));
    close(sv[1]);
    std::string got;
    EXPECT_FALSE(LinkReceive(sv[0], &got));
    close(sv[0]);
  }
}

TEST(LinkFrameTest, AnEmptyOrOversizeBodyOrARaisedStopSendsAndTakesNothing) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  volatile sig_atomic_t stop = 1;
  EXPECT_FALSE(LinkSend(sv[0], ""));
  EXPECT_FALSE(LinkSend(sv[0], std::string(65536, 'x')));
  EXPECT_FALSE(LinkSend(sv[0], "x", &stop));
  int queued = -1;
  ASSERT_EQ(0, ioctl(sv[1], FIONREAD, &queued));
  EXPECT_EQ(0, queued);
  ASSERT_TRUE(SendAllOf(sv[1], Frame("x")));
  std::string got;
  EXPECT_FALSE(LinkReceive(sv[0], &got, &stop));
  stop = 0;
  EXPECT_TRUE(LinkReceive(sv[0], &got, &stop));
  EXPECT_EQ("x", got);
  close(sv[0]);
  close(sv[1]);
}

// ---- The wrappers over a test transport ----

struct Call {
  uint8_t Entry;
  std::string Args;
};
std::vector<Call> Calls;
std::string NextData;        // result data of the next call
bool NextFails = false;
int LostCount = 0;

bool TestTransport(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  Calls.push_back({entry, args});
  *result = 1;
  *data = NextData;
  NextData.clear();
  return !NextFails;
}

void CountLoss() { LostCount++; }

class DriverWrapperTest : public testing::Test {
 protected:
  void SetUp() override {
    Calls.clear();
    NextData.clear();
    NextFails = false;
    LostCount = 0;
    DriverIsLost = false;
    savedTransport_ = DriverEntryTransport;
    savedHandler_ = DriverLostHandler;
    DriverEntryTransport = TestTransport;
    DriverLostHandler = CountLoss;
  }
  void TearDown() override {
    DriverEntryTransport = savedTransport_;
    DriverLostHandler = savedHandler_;
    DriverIsLost = false;
  }
  bool (*savedTransport_)(uint8_t, const std::string&, uint16_t*, std::string*);
  void (*savedHandler_)();
};

TEST_F(DriverWrapperTest, AReturnedLineIsCutAtItsFirstZeroByteThenAtTheMaximum) {
  const struct {
    std::string Returned;
    uint8_t Maximum;
    std::string Line;
  } Cases[] = {
      {std::string("ab\0cd", 5), 8, "ab"},
      {"abcdefghij", 3, "abc"},
      {std::string("\0x", 2), 8, ""},
      {std::string(255, 'x'), 255, std::string(255, 'x')},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Line);
    PutText(&NextData, c.Returned);
    PString line = Str("old");
    EXPECT_EQ(1, DriverInputLine(line, c.Maximum));
    EXPECT_EQ(c.Line, ToStdString(line));
    EXPECT_EQ(std::string(1, static_cast<char>(c.Maximum)) + std::string("\x00\x03old", 5), Calls.back().Args);
  }
  EXPECT_EQ(0, LostCount);
}

TEST_F(DriverWrapperTest, ATextReachesTheDriverCutAtAnInnerZeroByte) {
  DriverSpeak(BytesText(std::string("ab\0cd", 5)));
  DriverYesNo(-1, BytesText(std::string("q\0r", 3)));
  const char* names[16] = {"Vyhled", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "Stav"};
  DriverCommandNames(names);
  ASSERT_EQ(3u, Calls.size());
  EXPECT_EQ(38, Calls[0].Entry);
  EXPECT_EQ(std::string("\x02" "ab"), Calls[0].Args);
  EXPECT_EQ(78, Calls[1].Entry);
  EXPECT_EQ(std::string("\xFF\xFF\x01q"), Calls[1].Args);  // the mode widened with its sign
  EXPECT_EQ(18, Calls[2].Entry);
  EXPECT_EQ(std::string("\x06Vyhled") + std::string(14, '\0') + "\x04Stav", Calls[2].Args);
}

TEST_F(DriverWrapperTest, OnceLostTheDriverGetsNoFurtherRequest) {
  NextFails = true;
  EXPECT_EQ(27, DriverReadKey());
  EXPECT_TRUE(DriverIsLost);
  EXPECT_EQ(1, LostCount);
  NextFails = false;
  PString line = Str("old");
  DriverInputLine(line, 8);
  EXPECT_EQ(0, line.Length);
  EXPECT_FALSE(DriverYesNo(0, Str("?")));
  DriverSpeak(Str("x"));
  DriverCall(EntryExit);
  EXPECT_EQ(1u, Calls.size());
  EXPECT_EQ(1, LostCount);
}

TEST_F(DriverWrapperTest, ResultDataWhereNoneBelongsCountsAsALostDriver) {
  NextData = "x";
  DriverSpeak(Str("a"));
  EXPECT_TRUE(DriverIsLost);
  EXPECT_EQ(1, LostCount);
}

}  // namespace
