// Figures of the whole system, each beside its reference measured in the same run:
//   1. the viewer's time from process start to painted data, next to a bare window
//      program painting the same six rows;
//   2. the 0x5001 round trip through the service with its NUT source, cold (no
//      cache) and cached, next to a direct six-GET VAR query of the same upsd.
// Usage: SystemBench <nut port> [runs]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "NutConnection.h"
#include "ServiceNode.h"
#include "SystemHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Summary {
  double median;
  double p99;
};

Summary Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  // With 15 samples these are indexes 7 and 14, so p99 is simply the slowest run; with 200 they
  // are 100 and 198. The list must not be empty.
  return {samples[n / 2], samples[std::min(n - 1, (n * 99) / 100)]};
}

void PrintRow(const char* what, const Summary& s) {
  std::printf("  %-44s median %9.3f ms   p99 %9.3f ms\n", what, s.median, s.p99);
}

// Start of the process to the first capture that shows the six rows.
double TimeToPaintedRows(const std::string& commandLine, const std::vector<std::string>& values) {
  // Returns -1 when the program does not start or its rows do not show; main counts those values
  // instead of averaging them in.
  ChildProcess program;
  const Clock::time_point start = Clock::now();
  if (!program.Start(commandLine)) {
    return -1;
  }
  HWND window = WaitForViewerWindow(program, 30000);
  if (window == nullptr || DifferencesFromExpected(window, true, values, 10000) != 0) {
    return -1;
  }
  // Taken before the window is asked to close, so shutting down is not part of the figure.
  const double elapsed = Milliseconds(Clock::now() - start);
  // WM_CLOSE ends the program's message loop through WM_DESTROY. Waiting for the exit keeps this
  // window out of the next run's way.
  PostMessageA(window, WM_CLOSE, 0, 0);
  program.WaitForExit(10000);
  return elapsed;
}

// One direct query: connect, six GET VAR one after another, LOGOUT.
bool DirectNutQuery(uint16_t port) {
  static const char* const variables[] = {"ups.model",    "ups.firmware", "ups.serial",
                                          "ups.mfr.date", "ups.id",       "battery.date"};
  NutAddress address;
  address.upsName = "sim";
  address.host = "127.0.0.1";
  address.port = port;
  // One limit of two seconds for the whole query, from connecting to the last line, not for each
  // request.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  NutConnection connection;
  std::string detail;
  if (connection.Connect(address, deadline, &detail) != NetStatus::Ok) {
    std::fprintf(stderr, "SystemBench: direct connect: %s\n", detail.c_str());
    return false;
  }
  std::string line;
  for (const char* variable : variables) {
    const std::string request = std::string("GET VAR sim ") + variable + "\n";
    // rfind with position 0 tests whether the line starts with "VAR "; any other answer, such as
    // an error line, fails the query.
    if (connection.Send(request, deadline) != NetStatus::Ok ||
        connection.ReadLine(&line, deadline) != NetStatus::Ok || line.rfind("VAR ", 0) != 0) {
      std::fprintf(stderr, "SystemBench: direct query of %s: %s\n", variable, line.c_str());
      return false;
    }
  }
  // The results are ignored because all six values are already in. Reading the answer still keeps
  // the goodbye within the measured time.
  connection.Send("LOGOUT\n", deadline);
  connection.ReadLine(&line, deadline);
  return true;
}

bool AskService(ServiceNode& node, const char* service) {
  Command request(0x5001);
  request.SetDestination(service);
  node.SendAndWait(&request);
  // Seven parameters are the "TRUE" marker and the six row texts. The count is checked first, so
  // parameter 0 is read only when it exists.
  return request.Status() == 0 && request.ReplyCount() >= 7 &&
         std::string(static_cast<const char*>(request.ReplyParam(0))) == "TRUE";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: SystemBench <nut port> [runs]\n");
    return 2;
  }
  const std::string port = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 200;
  const int startRuns = 15;
  UseOwnMessagingNamespace();
  const std::string bin = BinDirectory();

  ChildProcess simulated;
  ChildProcess cold;
  ChildProcess cached;
  // Three services run side by side: one without a NUT address for the window timing, one with
  // /CACHE:0 and one with caching left on. The chain stops at the first start or wait that fails.
  if (!simulated.Start("\"" + bin + "UpsInfoService.exe\"", "bench-simulated.log") ||
      !cold.Start(
          "\"" + bin + "UpsInfoService.exe\" /NAME:ColdNut /CACHE:0 /NUT:sim@127.0.0.1:" + port,
          "bench-cold.log") ||
      !cached.Start("\"" + bin + "UpsInfoService.exe\" /NAME:CachedNut /NUT:sim@127.0.0.1:" + port,
                    "bench-cached.log") ||
      !WaitForNode("UPSInfo", 20000) || !WaitForNode("ColdNut", 20000) ||
      !WaitForNode("CachedNut", 20000)) {
    std::fprintf(stderr, "SystemBench: the services did not start\n");
    return 1;
  }

  const std::vector<std::string> values = SimulatedRowValues();
  std::vector<double> viewer;
  std::vector<double> bare;
  // The two programs alternate, so a change in the machine's load touches both series alike.
  for (int i = 0; i < startRuns; ++i) {
    viewer.push_back(TimeToPaintedRows("\"" + bin + "UpsInfo.exe\"", values));
    bare.push_back(TimeToPaintedRows("\"" + bin + "BareWindow.exe\"", values));
  }
  // Comparing doubles for equality works here because the failure value is returned as exactly -1,
  // never computed. One failed run in either series gives a nonzero sum and stops the benchmark.
  if (std::count(viewer.begin(), viewer.end(), -1.0) + std::count(bare.begin(), bare.end(), -1.0)) {
    std::fprintf(stderr, "SystemBench: a window did not show its rows\n");
    return 1;
  }
  const Summary viewerStart = Summarize(viewer);
  const Summary bareStart = Summarize(bare);
  std::printf("Process start to painted data (%d runs each, capture polling included):\n",
              startRuns);
  PrintRow("UpsInfo.exe (simulated service)", viewerStart);
  PrintRow("bare window program, same six rows", bareStart);
  std::printf("  ratio %.2f x   (target <= 1.2 x)\n\n", viewerStart.median / bareStart.median);

  // Winsock has to be started in this process before the direct query can open its socket.
  const WinsockSession winsock;
  ServiceNode node("SystemBench", 0);
  std::vector<double> direct;
  std::vector<double> viaCold;
  std::vector<double> viaCached;
  for (int i = 0; i < runs; ++i) {
    // Each pass takes one sample of every path in turn, so the three series see the same
    // conditions. The clock is restarted before each query.
    Clock::time_point t = Clock::now();
    const bool directOk = DirectNutQuery(static_cast<uint16_t>(std::atoi(port.c_str())));
    direct.push_back(Milliseconds(Clock::now() - t));
    t = Clock::now();
    const bool coldOk = AskService(node, "ColdNut");
    viaCold.push_back(Milliseconds(Clock::now() - t));
    t = Clock::now();
    const bool cachedOk = AskService(node, "CachedNut");
    viaCached.push_back(Milliseconds(Clock::now() - t));
    // Stops at the first failure, since the time of a failed query would distort the figures.
    if (!directOk || !coldOk || !cachedOk) {
      std::fprintf(stderr, "SystemBench: a query failed (direct %d, cold %d, cached %d)\n",
                   directOk, coldOk, cachedOk);
      return 1;
    }
  }
  const Summary directNut = Summarize(direct);
  const Summary coldNut = Summarize(viaCold);
  const Summary cachedNut = Summarize(viaCached);
  std::printf("UPS identification query (%d runs each):\n", runs);
  PrintRow("direct: connect, six GET VAR, LOGOUT", directNut);
  PrintRow("0x5001 through the service, NUT, no cache", coldNut);
  PrintRow("0x5001 through the service, NUT, cached", cachedNut);
  // Ratios compare medians, which a few slow runs hardly move. The targets are only printed:
  // missing one does not change the exit code.
  std::printf("  cold ratio   %.2f x   (target <= 1.5 x)\n", coldNut.median / directNut.median);
  std::printf("  cached ratio %.2f x   (target < 1 x)\n", cachedNut.median / directNut.median);
  return 0;
}
