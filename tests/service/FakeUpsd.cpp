/*
 * Runs a scripted TCP server on the loopback address, with one thread that serves one client at a
 * time. The constructor opens the listener and starts that thread; it accepts connections, cuts
 * the incoming bytes into lines, records each line and sends back what the behaviour's callback
 * returns. The record is shared with the test's thread and guarded by a lock. No wait lasts longer
 * than 20 ms, so the stop flag set by the destructor is soon noticed.
 */
#include "FakeUpsd.h"

#include <ws2tcpip.h>

#include <chrono>
#include <utility>

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// After a bind to port 0 the system has picked a free port, and getsockname is the way to learn
// which.
uint16_t BoundPort(SOCKET socket) {
  sockaddr_in address = {};
  int size = sizeof(address);
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

bool Readable(SOCKET socket, long micros) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(socket, &ready);
  timeval wait = {0, micros};
  // Windows ignores the first argument of select. A connection closed by the client also counts as
  // readable, and recv then returns 0. A timeout and an error both give false.
  return select(0, &ready, nullptr, nullptr, &wait) == 1;
}

void SendAll(SOCKET socket, const std::string& data) {
  std::size_t done = 0;
  // send may take only part of the data: if 4 of 10 bytes go out, the next call starts at offset 4
  // with 6 left. Empty data sends nothing, and a client that has gone ends the loop quietly.
  while (done < data.size()) {
    const int sent = send(socket, data.data() + done, static_cast<int>(data.size() - done), 0);
    if (sent <= 0) {
      return;
    }
    done += static_cast<std::size_t>(sent);
  }
}

}  // namespace

FakeUpsdBehaviour AnswerVars(std::map<std::string, std::string> lines) {
  FakeUpsdBehaviour behaviour;
  // The table is moved into the callback, so the behaviour can outlive this call.
  behaviour.respond = [lines = std::move(lines)](const std::string& request) -> std::string {
    const std::string prefix = "GET VAR sim ";
    if (request == "LOGOUT") {
      return "OK Goodbye\n";
    }
    if (request.compare(0, prefix.size(), prefix) != 0) {
      return "ERR UNKNOWN-UPS\n";
    }
    // What follows the prefix is the key: "GET VAR sim ups.model" looks up "ups.model". The line
    // end is added here, as the table's lines have none.
    const auto found = lines.find(request.substr(prefix.size()));
    return (found == lines.end() ? std::string("ERR VAR-NOT-SUPPORTED") : found->second) + "\n";
  };
  return behaviour;
}

FakeUpsd::FakeUpsd(FakeUpsdBehaviour behaviour) : behaviour_(std::move(behaviour)) {
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const sockaddr_in address = Loopback(0);
  bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  listen(listener_, 8);
  port_ = BoundPort(listener_);
  // The thread starts last, when the socket listens and the port is known, so a client may connect
  // as soon as the constructor returns.
  thread_ = std::thread([this] { Serve(); });
}

FakeUpsd::~FakeUpsd() {
  stopping_ = true;
  // The listener is closed only after the join, since Serve uses it until it ends.
  thread_.join();
  closesocket(listener_);
}

std::vector<std::string> FakeUpsd::Requests() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void FakeUpsd::Serve() {
  while (!stopping_) {
    if (!Readable(listener_, 20000)) {
      continue;
    }
    const SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) {
      continue;
    }
    ++connections_;
    if (!behaviour_.closeAtOnce) {
      // Handle returns only when the client leaves or the server stops; until then further clients
      // wait in the listen queue.
      Handle(client);
    }
    closesocket(client);
  }
}

void FakeUpsd::Handle(SOCKET client) {
  SendAll(client, behaviour_.onConnect);
  std::string pending;
  auto lastTrickle = std::chrono::steady_clock::now();
  while (!stopping_) {
    if (behaviour_.trickle &&
        std::chrono::steady_clock::now() - lastTrickle >= std::chrono::milliseconds(100)) {
      SendAll(client, "V");
      lastTrickle = std::chrono::steady_clock::now();
    }
    if (!Readable(client, 20000)) {
      continue;
    }
    char chunk[1024];
    const int count = recv(client, chunk, sizeof(chunk), 0);
    if (count <= 0) {
      return;
    }
    pending.append(chunk, static_cast<std::size_t>(count));
    // TCP keeps no line limits, so one chunk may hold several requests or part of one: "LOG" and
    // then "OUT\nGET" give the request "LOGOUT" and leave "GET" for the next chunk.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string request = pending.substr(0, end);
      pending.erase(0, end + 1);
      {
        const std::lock_guard<std::mutex> guard(lock_);
        // The request is recorded before it is answered, so a test that has received the answer
        // will find it in Requests.
        requests_.push_back(request);
      }
      if (behaviour_.respond) {
        SendAll(client, behaviour_.respond(request));
      }
    }
  }
}

// Needs Winsock to be started by the caller, as no session is opened here.
uint16_t UnusedPort() {
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const sockaddr_in address = Loopback(0);
  bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const uint16_t port = BoundPort(probe);
  closesocket(probe);
  return port;
}
