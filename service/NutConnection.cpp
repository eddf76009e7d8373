/*
 * Exchanges text lines over a non-blocking socket. Connect, Send and ReadLine all sleep in
 * WaitFor, which turns the caller's deadline into select time-outs. ReadLine leaves the bytes
 * after the line it returns in received_ for the next call, and Connect drops them together with
 * the old socket. Winsock has to be started, as a WinsockSession does, before Connect is called.
 */
#include "NutConnection.h"

#include <ws2tcpip.h>

#include <memory>

namespace {

using Clock = NutConnection::Clock;

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// Time left until the deadline as a select time-out; false when none is left.
bool TimeLeft(Clock::time_point deadline, timeval* left) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  // Less than a microsecond left truncates to 0 and counts as expired, so select is not called
  // with a zero time-out, which would only poll.
  if (micros <= 0) {
    return false;
  }
  // 2,500,000 microseconds become 2 s and 500,000 us; tv_usec has to stay below one million.
  left->tv_sec = static_cast<long>(micros / 1000000);
  left->tv_usec = static_cast<long>(micros % 1000000);
  return true;
}

std::string SocketErrorText(const char* what, int code) {
  return std::string(what) + " (Winsock error " + std::to_string(code) + ")";
}

}  // namespace

WinsockSession::WinsockSession() {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockSession::~WinsockSession() {
  // WSACleanup has to balance a successful WSAStartup, so a failed start gets none.
  if (started_) {
    WSACleanup();
  }
}

NutConnection::~NutConnection() {
  Close();
}

void NutConnection::Close() {
  if (socket_ != INVALID_SOCKET) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  // Bytes left over from the old connection would otherwise be taken for the first answer on the
  // next one.
  received_.clear();
}

NetStatus NutConnection::Connect(const NutAddress& address, Clock::time_point deadline,
                                 std::string* detail) {
  Close();
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* first = nullptr;
  const std::string port = std::to_string(address.port);
  const int resolved = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &first);
  if (resolved != 0) {
    *detail = SocketErrorText("cannot resolve host", resolved);
    return NetStatus::Refused;
  }
  const AddressList list(first);
  NetStatus status = NetStatus::Refused;
  *detail = "no address";
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    socket_ = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (socket_ == INVALID_SOCKET) {
      status = NetStatus::Failed;
      *detail = SocketErrorText("socket failed", WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    // Set before connect, so that connect returns at once with WSAEWOULDBLOCK and the waiting is
    // done by WaitFor under the deadline.
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    // Requests go out at once instead of waiting for the acknowledgement of the last.
    const BOOL noDelay = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof(noDelay));
    if (connect(socket_, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) {
      return NetStatus::Ok;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      status = WaitFor(Readiness::Write, deadline);
      if (status == NetStatus::Ok) {
        return NetStatus::Ok;
      }
      *detail = status == NetStatus::TimedOut  ? "connect timed out"
                : status == NetStatus::Refused ? "connection refused"
                                               : "connect failed";
    } else {
      status = error == WSAECONNREFUSED ? NetStatus::Refused : NetStatus::Failed;
      *detail = SocketErrorText("connect failed", error);
    }
    Close();
    // The deadline is shared by all addresses, so after a time-out the rest would get no time.
    // Other failures move on to the next address, and the last one tried decides the status
    // returned.
    if (status == NetStatus::TimedOut) {
      break;
    }
  }
  return status;
}

NetStatus NutConnection::WaitFor(Readiness readiness, Clock::time_point deadline) const {
  for (;;) {
    timeval left;
    if (!TimeLeft(deadline, &left)) {
      return NetStatus::TimedOut;
    }
    // Both sets are filled anew on each pass, because select overwrites them with its result.
    // Winsock ignores select's first argument.
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket_, &ready);
    FD_SET(socket_, &failed);
    const int count = readiness == Readiness::Read ? select(0, &ready, nullptr, &failed, &left)
                                                   : select(0, nullptr, &ready, &failed, &left);
    if (count == SOCKET_ERROR) {
      return NetStatus::Failed;
    }
    if (count == 0) {
      continue;  // the loop head decides whether time is left
    }
    // A failed non-blocking connect shows in the exception set; so does out-of-band
    // data, which this protocol never sends.
    if (FD_ISSET(socket_, &failed)) {
      // SO_ERROR holds the reason the pending operation failed, which lets Connect tell a refusal
      // from other failures.
      int error = 0;
      int size = sizeof(error);
      getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
      return error == WSAECONNREFUSED ? NetStatus::Refused : NetStatus::Failed;
    }
    return NetStatus::Ok;
  }
}

NetStatus NutConnection::Send(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // send may accept only part of the data: if it takes 12 of 20 bytes, the view shrinks to the
    // last 8 and the loop goes on.
    const int sent = send(socket_, data.data(), static_cast<int>(data.size()), 0);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      return NetStatus::Failed;
    }
    const NetStatus status = WaitFor(Readiness::Write, deadline);
    if (status != NetStatus::Ok) {
      return status;
    }
  }
  return NetStatus::Ok;
}

NetStatus NutConnection::ReadLine(std::string* line, Clock::time_point deadline) {
  for (;;) {
    const auto end = received_.find('\n');
    if (end != std::string::npos) {
      // Needed besides the test below, since one chunk can bring an over-long line complete with
      // its LF. A CR counts too: 1024 bytes before the LF pass, 1025 do not.
      if (end > kMaxNutLineLength) {
        return NetStatus::LineTooLong;
      }
      std::size_t length = end;
      // For "OK\r\n" end is 3 and length becomes 2, while the erase removes all 4 bytes.
      if (length > 0 && received_[length - 1] == '\r') {
        --length;
      }
      line->assign(received_, 0, length);
      received_.erase(0, end + 1);
      return NetStatus::Ok;
    }
    // No LF is buffered here, so this stops a server that never ends its line from growing the
    // buffer: it holds at most 1024 bytes before a chunk of up to 4096 is added.
    if (received_.size() > kMaxNutLineLength) {
      return NetStatus::LineTooLong;
    }
    const NetStatus status = WaitFor(Readiness::Read, deadline);
    if (status != NetStatus::Ok) {
      return status;
    }
    char chunk[4096];
    const int count = recv(socket_, chunk, sizeof(chunk), 0);
    // The server has closed its side; an unfinished line in received_ is not handed out.
    if (count == 0) {
      return NetStatus::Closed;
    }
    if (count < 0) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) {
        // A socket reported readable may still have nothing to give; the next pass waits again
        // under the same deadline.
        continue;
      }
      return NetStatus::Failed;
    }
    received_.append(chunk, static_cast<std::size_t>(count));
  }
}
