// dos/link.cpp — the frames on the socket between the program and a driver
// stand-in; see link.h.
// Owns: nothing but the transfer loops and the byte helpers.
// Used by: driver/driver.cpp (the program's side) and tulka/ (every driver
// stand-in).
// Leaves to callers: what a refused or broken frame means (for the program,
// a lost driver; for a stand-in, the end of the link).
// Waits are polls of a quarter second, so a stop flag raised by a signal is
// seen even when the signal's handler was installed with SA_RESTART and the
// interrupted call would otherwise be restarted.
#include "dos/link.h"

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

static bool SendAll(int fd, const char* data, size_t count, volatile sig_atomic_t* stop) {
  size_t done = 0;
  while (done < count) {
    if (!WaitReady(fd, POLLOUT, stop)) return false;
    // MSG_NOSIGNAL: a peer that went away gives EPIPE, never SIGPIPE.
    ssize_t n = send(fd, data + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

static bool ReceiveAll(int fd, char* data, size_t count, volatile sig_atomic_t* stop) {
  size_t done = 0;
  while (done < count) {
    if (!WaitReady(fd, POLLIN, stop)) return false;
    ssize_t n = recv(fd, data + done, count - done, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    if (n == 0) return false;  // end of file: the peer has gone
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
  std::string head(2, '\0');
  if (!ReceiveAll(fd, head.data(), 2, stop)) return false;
  size_t at = 0;
  uint16_t length = 0;
  GetU16(head, &at, &length);
  if (length == 0) return false;  // a frame body is never empty
  body->assign(length, '\0');
  return ReceiveAll(fd, body->data(), length, stop);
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
