// The messaging library against a raw named pipe written directly here, in
// one run and interleaved, so that both see the same machine:
//   round trip of a small request and reply, async throughput of small
//   blocks, and the bandwidth of 16 MB blocks.
// IpcBench.exe runs the comparison; "IpcBench.exe serve <pipe> <node>" is the
// other process it starts: a raw pipe server and a library node at once.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MessageBlock.h"
#include "MessagingLibrary.h"

namespace {

constexpr uint32_t SmallSize = 64;
constexpr uint32_t BigSize = 16u * 1024 * 1024;
// 100 rounds of 30 give 3000 samples for each of the three ways of making a round trip.
constexpr int Rounds = 100;
constexpr int RoundTripsPerRound = 30;
constexpr uint32_t ThroughputBlocks = 20000;
constexpr int BigTransfers = 6;

// Request codes of the library server; first bytes of the raw messages.
constexpr uint32_t CodeEcho = 1;
// CodeCount blocks get no answer; the server counts them until CodeDone asks for the total and
// resets it.
constexpr uint32_t CodeCount = 2;
constexpr uint32_t CodeDone = 3;
constexpr uint32_t CodeBig = 4;

double NowUs() {
  // The counter's frequency is fixed while the system runs, so it is queried once. At 10,000,000
  // ticks per second perUs is 10, and 50 ticks read as 5 us.
  static const double perUs = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1e6;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / perUs;
}

// A block of exactly size bytes (names and one filler parameter).
void* MakeSized(uint32_t code, uint32_t sequence, const char* from, const char* to, uint32_t size,
                const std::vector<uint8_t>& filler) {
  // The bytes a block needs before any parameter data: header, both names with their NULs, and 4
  // bytes for the one parameter. Two 12-character names, for instance, take 26 bytes.
  const uint32_t fixed = MessageHeaderSize + static_cast<uint32_t>(std::strlen(from)) + 1 +
                         static_cast<uint32_t>(std::strlen(to)) + 1 + 4;
  // A size below the fixed part would wrap around as unsigned, so it yields an empty parameter and
  // a block larger than asked for. Otherwise filler must hold at least paramSize bytes, because
  // its data is passed on by pointer.
  const uint32_t paramSize = size > fixed ? size - fixed : 0;
  const void* data = filler.data();
  BlockContent content;
  content.kind = KindRequest;
  content.codeOrStatus = code;
  content.sequence = sequence;
  content.source = from;
  content.destination = to;
  content.paramCount = 1;
  content.paramSizes = &paramSize;
  content.paramData = &data;
  // The caller owns the result until EnqueueMessage accepts it.
  return WriteBlock(content, AllocateMessage);
}

// ---- the serving process ----

void ServeRaw(const std::string& pipeName) {
  HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536,
                                 65536, 0, nullptr);
  // ERROR_PIPE_CONNECTED means the client came in between creating the pipe and waiting on it,
  // which is as good as a connection.
  if (pipe == INVALID_HANDLE_VALUE ||
      (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)) {
    return;
  }
  // Larger than the biggest message, so one ReadFile takes a whole 16 MB block instead of failing
  // with part of it.
  std::vector<uint8_t> buffer(BigSize + 4096);
  uint32_t counted = 0;
  for (;;) {
    DWORD bytes = 0;
    // The read fails once the client closes its end; that is how the serving process learns that
    // the run is over.
    if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &bytes, nullptr) ||
        bytes == 0) {
      return;
    }
    DWORD written = 0;
    // The code is a single byte in raw messages, so the codes must stay below 256.
    switch (buffer[0]) {
      case CodeEcho:
        WriteFile(pipe, buffer.data(), bytes, &written, nullptr);
        break;
      case CodeCount:
        ++counted;
        break;
      case CodeDone:
        WriteFile(pipe, &counted, sizeof counted, &written, nullptr);
        counted = 0;
        break;
      case CodeBig:
        // Eight bytes are enough as an acknowledgement: the bandwidth figure is about the big
        // block going one way.
        WriteFile(pipe, buffer.data(), 8, &written, nullptr);
        break;
      default:
        return;
    }
  }
}

struct LibraryServer {
  // Replies are SmallSize blocks, so the filler never has to supply more than that.
  std::vector<uint8_t> filler = std::vector<uint8_t>(SmallSize, 0x11);
  std::string name;
  uint32_t counted = 0;
};

// Takes ownership of each block it is given and releases it here. Echo and big requests are
// answered with a small block, while counted ones are only tallied.
int IPC_CALL ServeReceive(void* self, void* block, uint32_t /*elapsed*/) {
  if (block == nullptr) {
    return 0;
  }
  auto& server = *static_cast<LibraryServer*>(self);
  const uint32_t code = BlockCodeOrStatus(block);
  void* reply = nullptr;
  if (code == CodeEcho || code == CodeBig) {
    // The reply has to be built before FreeMessage below, because the sequence and the destination
    // name are read from the incoming block.
    reply = MakeSized(code, BlockSequence(block), server.name.c_str(), BlockSourceName(block),
                      SmallSize, server.filler);
  } else if (code == CodeCount) {
    ++server.counted;
  } else if (code == CodeDone) {
    // The total travels in the code field of the reply, where ClientReceive picks it up as
    // lastStatus.
    reply = MakeSized(server.counted, BlockSequence(block), server.name.c_str(),
                      BlockSourceName(block), SmallSize, server.filler);
    server.counted = 0;
  }
  FreeMessage(block);
  // A refused block still belongs to this side and would leak without the call.
  if (reply != nullptr && !EnqueueMessage(reply)) {
    FreeMessage(reply);
  }
  return 0;
}

int Serve(const std::string& pipeName, const std::string& node) {
  LibraryServer server;
  server.name = node;
  // The node gets a pointer to the local server object, so the name is set first and the node is
  // deleted before the object goes out of scope.
  if (!InitApplication() || !CreateSvcNode(node.c_str(), &server, ServeReceive)) {
    return 1;
  }
  ServeRaw(pipeName);  // until the benchmark closes the raw pipe
  DeleteSvcNode(node.c_str());
  TermApplication();
  return 0;
}

// ---- the measuring process ----

class RawClient {
 public:
  explicit RawClient(const std::string& pipeName) {
    // The other process creates the pipe in its own time, so opening is retried: 2000 attempts
    // with 5 ms sleeps, roughly ten seconds or more.
    for (int attempt = 0; attempt < 2000 && pipe_ == INVALID_HANDLE_VALUE; ++attempt) {
      pipe_ = CreateFileA(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr);
      if (pipe_ == INVALID_HANDLE_VALUE) {
        Sleep(5);
      }
    }
    // A client handle starts in byte mode whatever the pipe's type; message mode makes each read
    // return one reply.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr);
  }
  ~RawClient() { Close(); }
  bool Ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  // Can be called more than once: the handle is reset, so the destructor does nothing after
  // Measure has closed the pipe early to stop the server.
  void Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
      CloseHandle(pipe_);
      pipe_ = INVALID_HANDLE_VALUE;
    }
  }
  void Write(const std::vector<uint8_t>& message) {
    DWORD written = 0;
    WriteFile(pipe_, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
  }
  void Read() {
    DWORD bytes = 0;
    ReadFile(pipe_, reply_, sizeof reply_, &bytes, nullptr);
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  // Replies on the raw pipe are at most the 64-byte echo, so one read always holds a whole one.
  uint8_t reply_[4096];
};

// The client node: every reply either starts the next request from inside
// the callback (the library's own latency) or wakes the waiting thread.
struct Client {
  std::string name = "bench-client";
  std::string server;
  std::vector<uint8_t> filler = std::vector<uint8_t>(BigSize, 0x22);
  // Auto-reset: each wait uses up one signal, so the next wait needs a new reply.
  HANDLE replied = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Replies still expected in the callback-driven run. At 0 the callback just wakes the waiting
  // thread.
  std::atomic<int> pingPongLeft{0};
  double sentAt = 0;
  std::vector<double>* samples = nullptr;
  // Written by the callback before it sets the event, so it is read after the wait.
  uint32_t lastStatus = 0;

  void* Small(uint32_t code, uint32_t sequence = 0) {
    return MakeSized(code, sequence, name.c_str(), server.c_str(), SmallSize, filler);
  }
  // Hands the block over to the library, so callers must not touch it afterwards. A refusal ends
  // the process, since the reply that the caller is about to wait for would never come.
  void Send(void* block) {
    if (!EnqueueMessage(block)) {
      FreeMessage(block);
      std::fprintf(stderr, "bench: a block was refused\n");
      std::exit(2);
    }
  }
};

int IPC_CALL ClientReceive(void* self, void* block, uint32_t /*elapsed*/) {
  if (block == nullptr) {
    return 0;
  }
  auto& client = *static_cast<Client*>(self);
  // The time is taken before the block is freed, which keeps the clean-up out of the sample.
  const double now = NowUs();
  client.lastStatus = BlockCodeOrStatus(block);
  FreeMessage(block);
  if (client.pingPongLeft.load() > 0) {
    client.samples->push_back(now - client.sentAt);
    // fetch_sub returns the value before the subtraction. Starting at 30, replies 1 to 29 see 30
    // down to 2 and send again; reply 30 sees 1 and falls through to wake the main thread. That
    // makes 30 samples from one send outside and 29 in here.
    if (client.pingPongLeft.fetch_sub(1) > 1) {
      client.sentAt = NowUs();
      client.Send(client.Small(CodeEcho));
      return 0;
    }
  }
  SetEvent(client.replied);
  return 0;
}

struct Stats {
  double median;
  double p99;
};

// Takes a copy because sorting would disturb the caller's order. For 3000 samples the median is
// index 1500 and p99 index 2970; an empty vector is not allowed.
Stats Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

std::vector<uint8_t> RawMessage(uint32_t code, uint32_t size) {
  std::vector<uint8_t> message(size, 0x33);
  // The server switches on this byte alone, and size must be at least 1 for it to exist.
  message[0] = static_cast<uint8_t>(code);
  return message;
}

void RoundTrips(RawClient& raw, Client& client) {
  std::vector<double> rawSamples;
  std::vector<double> libSamples;
  std::vector<double> waitSamples;
  const std::vector<uint8_t> request = RawMessage(CodeEcho, SmallSize);
  for (int round = 0; round < Rounds; ++round) {
    for (int i = 0; i < RoundTripsPerRound; ++i) {
      const double start = NowUs();
      raw.Write(request);
      raw.Read();
      rawSamples.push_back(NowUs() - start);
    }
    // Everything the callback reads is set before the send, because the reply can arrive before
    // Send returns.
    client.samples = &libSamples;
    client.pingPongLeft.store(RoundTripsPerRound);
    client.sentAt = NowUs();
    client.Send(client.Small(CodeEcho));
    WaitForSingleObject(client.replied, INFINITE);
    // pingPongLeft is back at 0 here, so each reply goes straight to the event and the sample
    // includes waking this thread.
    for (int i = 0; i < RoundTripsPerRound; ++i) {
      const double start = NowUs();
      client.Send(client.Small(CodeEcho));
      WaitForSingleObject(client.replied, INFINITE);
      waitSamples.push_back(NowUs() - start);
    }
  }
  const Stats r = Summarize(rawSamples);
  const Stats l = Summarize(libSamples);
  const Stats w = Summarize(waitSamples);
  std::printf("round trip, %u-byte request and reply, %zu samples each\n", SmallSize,
              rawSamples.size());
  std::printf("  raw pipe                       median %8.1f us   p99 %8.1f us\n", r.median, r.p99);
  std::printf(
      "  library, next send in callback median %8.1f us   p99 %8.1f us   "
      "ratio %.2f / %.2f (target <= 1.2)\n",
      l.median, l.p99, l.median / r.median, l.p99 / r.p99);
  std::printf(
      "  library, waiting thread woken  median %8.1f us   p99 %8.1f us   "
      "ratio %.2f / %.2f\n",
      w.median, w.p99, w.median / r.median, w.p99 / r.p99);
}

void Throughput(RawClient& raw, Client& client) {
  double rawSeconds = 0;
  double libSeconds = 0;
  const std::vector<uint8_t> counted = RawMessage(CodeCount, SmallSize);
  const std::vector<uint8_t> done = RawMessage(CodeDone, SmallSize);
  for (int round = 0; round < 3; ++round) {
    double start = NowUs();
    for (uint32_t i = 0; i < ThroughputBlocks; ++i) {
      raw.Write(counted);
    }
    // The pipe keeps the order of writes, so the answer to this message proves that all counted
    // ones were read. The time therefore covers arrival, not just writing.
    raw.Write(done);
    raw.Read();
    rawSeconds += (NowUs() - start) / 1e6;

    // Built beforehand, as the raw messages are.
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < ThroughputBlocks; ++i) {
      blocks.push_back(client.Small(CodeCount, i));
    }
    start = NowUs();
    for (void* block : blocks) {
      client.Send(block);
    }
    client.Send(client.Small(CodeDone));
    WaitForSingleObject(client.replied, INFINITE);
    libSeconds += (NowUs() - start) / 1e6;
    // A mismatch is reported, but the run goes on and the rate is still worked out from the full
    // number sent.
    if (client.lastStatus != ThroughputBlocks) {
      std::fprintf(stderr, "bench: %u of %u blocks arrived\n", client.lastStatus, ThroughputBlocks);
    }
  }
  // The 3.0 must match the number of rounds in the loop above: 60,000 blocks over the summed time.
  const double rawRate = 3.0 * ThroughputBlocks / rawSeconds;
  const double libRate = 3.0 * ThroughputBlocks / libSeconds;
  std::printf("async throughput, %u-byte blocks one way, %u blocks x 3\n", SmallSize,
              ThroughputBlocks);
  std::printf("  raw pipe %10.0f blocks/s   library %10.0f blocks/s   ratio %.2f (target >= 0.8)\n",
              rawRate, libRate, libRate / rawRate);
}

void Bandwidth(RawClient& raw, Client& client) {
  double rawSeconds = 0;
  double libSeconds = 0;
  const std::vector<uint8_t> big = RawMessage(CodeBig, BigSize);
  for (int i = 0; i < BigTransfers; ++i) {
    double start = NowUs();
    raw.Write(big);
    raw.Read();
    rawSeconds += (NowUs() - start) / 1e6;

    // Sending gives the block away, so each transfer needs a new one; building it stays outside
    // the timed part.
    void* block =
        MakeSized(CodeBig, 0, client.name.c_str(), client.server.c_str(), BigSize, client.filler);
    start = NowUs();
    client.Send(block);
    WaitForSingleObject(client.replied, INFINITE);
    libSeconds += (NowUs() - start) / 1e6;
  }
  // Six transfers of 16 MB make 96 MB.
  const double megabytes = BigTransfers * (BigSize / 1048576.0);
  std::printf("bandwidth, 16 MB blocks, %d transfers each\n", BigTransfers);
  std::printf("  raw pipe %8.1f MB/s   library %8.1f MB/s   ratio %.2f (target >= 0.5)\n",
              megabytes / rawSeconds, megabytes / libSeconds,
              (megabytes / libSeconds) / (megabytes / rawSeconds));
}

int Measure() {
  const std::string tag = std::to_string(GetCurrentProcessId());
  // Set before the library starts and before the child is created: the child inherits this
  // environment, so both processes see the same value.
  SetEnvironmentVariableA("WKDIPC_NAMESPACE", ("bench-" + tag).c_str());
  const std::string pipeName = "\\\\.\\pipe\\ipcbench-raw-" + tag;
  Client client;
  client.server = "bench-server";
  if (!InitApplication() || !CreateSvcNode(client.name.c_str(), &client, ClientReceive)) {
    std::fprintf(stderr, "bench: the library did not start\n");
    return 1;
  }
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // The quotes keep a program path with spaces together as one argument. The pipe and node names
  // contain none, which gives the argc of 4 that main checks for.
  std::string command = "\"" + std::string(self) + "\" serve " + pipeName + " " + client.server;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION server = {};
  if (!CreateProcessA(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &server)) {
    return 1;
  }
  RawClient raw(pipeName);
  // The server creates its node before its raw pipe, but the library's view of that node is
  // awaited separately before the first request goes to it.
  while (!SvcNodeExists(client.server.c_str())) {
    Sleep(5);
  }
  if (!raw.Ok()) {
    std::fprintf(stderr, "bench: the raw server did not start\n");
    return 1;
  }
  std::printf("IPC benchmark: library vs raw named pipe (message mode), other process\n");
  RoundTrips(raw, client);
  Throughput(raw, client);
  Bandwidth(raw, client);
  std::fflush(stdout);

  raw.Close();  // the server ends with the raw pipe
  // Gives the server up to ten seconds to delete its node and shut down its library before this
  // side does the same.
  WaitForSingleObject(server.hProcess, 10000);
  DeleteSvcNode(client.name.c_str());
  TermApplication();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Any other argument list runs the measurement.
  if (argc == 4 && std::string(argv[1]) == "serve") {
    return Serve(argv[2], argv[3]);
  }
  return Measure();
}
