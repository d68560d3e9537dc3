// link/link.cpp — the frames on the socket between the program and a driver
// stand-in; see link.h.
// Owns: nothing but the transfer loops and the byte helpers.
// Used by: driver/driver.cpp (the program's side) and tulka/ (every driver
// stand-in).
// Leaves to callers: what a refused or broken frame means (for the program,
// a lost driver; for a stand-in, the end of the link).
// A frame goes out in one send, with a poll only when the send would block.
// A frame comes in after one poll, head and body in one recv into a buffer
// that holds the largest frame; only a recv that brought less than the
// frame is followed by another poll and recv. Neither side sends a frame
// before the previous one is answered, so bytes beyond the frame in the same
// read mean a misbehaving peer: they break the link and are never parsed.
// Waits are polls of a quarter second, so a stop flag raised by a signal is
// seen even when the signal's handler was installed with SA_RESTART and the
// interrupted call would otherwise be restarted.
#include "link/link.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// ---- Waiting ----

static constexpr int LinkPollMillis = 250;

// Waits until fd is ready for events. False when the wait is given up: a
// stop was requested, or the descriptor is in error.
static bool WaitReady(int fd, short events, volatile sig_atomic_t* stop) {
  for (;;) {
    if (stop != nullptr && *stop != 0) return false;
    struct pollfd p = {fd, events, 0};
    int n = poll(&p, 1, stop != nullptr ? LinkPollMillis : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) continue;
    if (p.revents & POLLNVAL) return false;
    // POLLHUP and POLLERR fall through to the transfer, which reports them
    // (a read at end of file returns 0; a send fails with EPIPE).
    return true;
  }
}

// ---- Transfers ----

static bool Stopped(volatile sig_atomic_t* stop) { return stop != nullptr && *stop != 0; }

// Sends at once; waits only when the send would block.
static bool SendAll(int fd, const char* data, size_t count, volatile sig_atomic_t* stop) {
  size_t done = 0;
  while (done < count) {
    if (Stopped(stop)) return false;
    // MSG_NOSIGNAL: a peer that went away gives EPIPE, never SIGPIPE.
    ssize_t n = send(fd, data + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!WaitReady(fd, POLLOUT, stop)) return false;
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool LinkSend(int fd, const std::string& body, volatile sig_atomic_t* stop) {
  if (body.empty() || body.size() > 0xFFFF) return false;
  std::string frame;
  frame.reserve(body.size() + 2);
  PutU16(&frame, static_cast<uint16_t>(body.size()));
  frame += body;
  return SendAll(fd, frame.data(), frame.size(), stop);
}

bool LinkReceive(int fd, std::string* body, volatile sig_atomic_t* stop) {
  // The largest frame; on the stack, so the call is reentrant and nothing is
  // cleared or allocated for it.
  char frame[2 + 0xFFFF];
  size_t have = 0;
  size_t whole = 0;  // the frame's size once its head is in; 0 before
  while (whole == 0 || have < whole) {
    if (!WaitReady(fd, POLLIN, stop)) return false;
    // Before the head is in, as much as the largest frame; after it, no
    // more than the frame's rest, so nothing beyond it is ever taken.
    size_t room = whole == 0 ? sizeof frame - have : whole - have;
    ssize_t n = recv(fd, frame + have, room, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    if (n == 0) return false;  // end of file: the peer has gone
    have += static_cast<size_t>(n);
    if (whole == 0 && have >= 2) {
      const size_t length = static_cast<uint8_t>(frame[0]) | (static_cast<uint8_t>(frame[1]) << 8);
      if (length == 0) return false;  // a frame body is never empty
      whole = 2 + length;
      if (have > whole) return false;  // a second frame unasked: a broken link
    }
  }
  body->assign(frame + 2, whole - 2);
  return true;
}

// ---- Frame bodies ----

void PutU8(std::string* body, uint8_t v) { body->push_back(static_cast<char>(v)); }

void PutU16(std::string* body, uint16_t v) {
  body->push_back(static_cast<char>(v & 0xFF));
  body->push_back(static_cast<char>(v >> 8));
}

void PutText(std::string* body, const std::string& bytes) {
  size_t n = bytes.size() > 255 ? 255 : bytes.size();
  PutU8(body, static_cast<uint8_t>(n));
  body->append(bytes, 0, n);
}

bool GetU8(const std::string& body, size_t* at, uint8_t* v) {
  if (*at + 1 > body.size()) return false;
  *v = static_cast<uint8_t>(body[*at]);
  *at += 1;
  return true;
}

bool GetU16(const std::string& body, size_t* at, uint16_t* v) {
  if (*at + 2 > body.size()) return false;
  *v = static_cast<uint16_t>(static_cast<uint8_t>(body[*at]) | (static_cast<uint8_t>(body[*at + 1]) << 8));
  *at += 2;
  return true;
}

bool GetText(const std::string& body, size_t* at, std::string* bytes) {
  uint8_t n;
  size_t start = *at;
  if (!GetU8(body, at, &n)) return false;
  if (*at + n > body.size()) {
    *at = start;
    return false;
  }
  bytes->assign(body, *at, n);
  *at += n;
  return true;
}
