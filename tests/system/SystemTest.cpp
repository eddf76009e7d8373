// The whole system in real processes over our real messaging library: the service,
// the viewer, and the picture the viewer paints.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Command.h"
#include "ServiceNode.h"
#include "SystemHarness.h"

namespace {

constexpr uint32_t StartTime = 20000;

// Expected texts for the "live" NUT port, in the order of the viewer's rows; a change in the
// values that server reports has to be repeated here.
const std::vector<std::string> DevValues = {"SysTest 2200 XL", "7.4.1",      "ST-9001-B",
                                            "2021-08-17",      "RACK_B_UPS", "2025-01-09"};

// A node of this test process standing in for the service: it answers with fixed
// texts, or defers every request and never answers.
class ScriptedService : public ServiceNode {
 public:
  ScriptedService(const char* nodeName, std::vector<std::string> texts, bool silent = false)
      : ServiceNode(nodeName, 0), texts_(std::move(texts)), silent_(silent) {}
  // Unregisters here, not in the base class, because texts_ and kept_ are destroyed before a base
  // destructor runs and OnRequest uses both. The kept commands are deleted after that.
  ~ScriptedService() override {
    Unregister();
    for (Command* command : kept_) {
      delete command;
    }
  }

  // Returns 1 on both paths. In silent mode the command is marked as deferred and stored, which
  // makes this object its owner until the destructor; otherwise the texts go out in vector order
  // with status 0.
  int OnRequest(Command* command) override {
    if (silent_) {
      command->AddFlags(FlagReplyDeferred);
      kept_.push_back(command);
      return 1;
    }
    for (const std::string& text : texts_) {
      // The size counts the terminating NUL, so "false" is sent as 6 bytes.
      command->AddReplyParam(text.c_str(), static_cast<uint32_t>(text.size() + 1));
    }
    command->SetStatus(0);
    return 1;
  }

 private:
  std::vector<std::string> texts_;
  bool silent_;
  std::vector<Command*> kept_;
};

class System : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnMessagingNamespace();
    // Passing nullptr removes the variable. Two tests set it in this process, and without the
    // reset their time-out would carry over into later tests.
    SetEnvironmentVariableA("WKDIPC_TIMEOUT_MS", nullptr);
    bin_ = BinDirectory();
  }

  // Starts the service with the given options and waits for its node.
  void StartService(const std::string& options, const char* nodeName = "UPSInfo") {
    // The process id keeps the logs of test runs in the same directory apart.
    serviceLog_ = "service-" + std::to_string(GetCurrentProcessId()) + ".log";
    ASSERT_TRUE(service_.Start("\"" + bin_ + "UpsInfoService.exe\" " + options, serviceLog_));
    ASSERT_TRUE(WaitForNode(nodeName, StartTime, &service_)) << ReadFile(serviceLog_);
  }

  // Runs the viewer until its window shows, compares the picture, closes the
  // window and checks the exit code 0.
  void ExpectViewerShows(const std::string& options, bool rows,
                         const std::vector<std::string>& values = {}) {
    ChildProcess viewer;
    ASSERT_TRUE(viewer.Start("\"" + bin_ + "UpsInfo.exe\" " + options));
    HWND window = WaitForViewerWindow(viewer, StartTime);
    ASSERT_NE(window, nullptr) << "exit code " << viewer.WaitForExit(0);
    EXPECT_EQ(DifferencesFromExpected(window, rows, values, 3000), 0u);
    // Posted, not sent, so the test does not block inside the viewer's window procedure; the exit
    // code is awaited separately.
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(viewer.WaitForExit(10000), 0);
  }

  std::string ServiceLog() const { return ReadFile(serviceLog_); }

  // Put directly before the program names, so it must end with a path separator.
  std::string bin_;
  ChildProcess service_;
  std::string serviceLog_;
};

std::string NutPort(const char* which) {
  std::string port = ReadFile(std::string("nut-sim\\") + which + "\\port");
  // Strips the line end, so "4000\r\n" becomes "4000" and can close the /NUT option. The empty
  // check comes first because back() on an empty string is undefined.
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) {
    port.pop_back();
  }
  return port;
}

TEST_F(System, SimulatedUpsShowsSixRows) {
  StartService("");
  ExpectViewerShows("", true, SimulatedRowValues());
}

TEST_F(System, NutServerValuesShowAsRows) {
  StartService("/NUT:sim@127.0.0.1:" + NutPort("live"));
  ExpectViewerShows("", true, DevValues);
}

TEST_F(System, NutDriverStoppedShowsNotAvailable) {
  StartService("/NUT:sim@127.0.0.1:" + NutPort("stopped"));
  ExpectViewerShows("", false);
}

TEST_F(System, ServiceAnsweringFalseShowsNotAvailable) {
  const std::string ini = "false_" + std::to_string(GetCurrentProcessId()) + ".ini";
  // The ".\\" matters: given a bare file name, this call would write to the Windows directory
  // instead of the current one.
  WritePrivateProfileStringA("UPS", "Available", "FALSE", (".\\" + ini).c_str());
  StartService("/INI:" + ini);
  ExpectViewerShows("", false);
  DeleteFileA(ini.c_str());
}

TEST_F(System, LowerCaseFalseShowsNotAvailable) {
  // Seven texts as in a full reply: the status first, then six values that must not appear in the
  // picture.
  ScriptedService service("UPSInfo", {"false", "M", "F", "S", "D", "I", "B"});
  ASSERT_EQ(service.IsRegistered(), 1);
  ExpectViewerShows("", false);
}

TEST_F(System, NoServiceShowsNotAvailableAtOnce) {
  // A time-out would take a minute; the refused send must not wait for it.
  SetEnvironmentVariableA("WKDIPC_TIMEOUT_MS", "60000");
  const ULONGLONG start = GetTickCount64();
  ExpectViewerShows("", false);
  // The measured time includes starting, comparing and closing the viewer; 20 seconds leaves room
  // for that and still lies far below the 60-second time-out.
  EXPECT_LT(GetTickCount64() - start, 20000u);
}

TEST_F(System, SilentServiceTimesOutToNotAvailable) {
  ScriptedService service("UPSInfo", {}, true);
  ASSERT_EQ(service.IsRegistered(), 1);
  // Must be set before the viewer starts, since a process gets its environment when it is created.
  SetEnvironmentVariableA("WKDIPC_TIMEOUT_MS", "1500");
  ExpectViewerShows("", false);
}

TEST_F(System, TakenOwnNameExitsWithOneAndNoWindow) {
  // Occupies the name the viewer takes for itself when no options are given, so its own
  // registration has to fail.
  ScriptedService squatter("ZIDARI", {});
  ASSERT_EQ(squatter.IsRegistered(), 1);
  ChildProcess viewer;
  ASSERT_TRUE(viewer.Start("\"" + bin_ + "UpsInfo.exe\""));
  EXPECT_EQ(WaitForViewerWindow(viewer, StartTime), nullptr);
  EXPECT_EQ(viewer.WaitForExit(StartTime), 1);
}

TEST_F(System, NamedServiceReachedFromNamedNode) {
  StartService("/NAME:Svc", "Svc");
  ExpectViewerShows("/N:Svc /L:Me", true, SimulatedRowValues());
  // The log is searched for the name with its quotes, so "Me" inside a longer word does not count.
  EXPECT_NE(ServiceLog().find("\"Me\""), std::string::npos) << ServiceLog();
}

TEST_F(System, OwnNameAloneIsIgnored) {
  StartService("");
  ExpectViewerShows("/L:Me", true, SimulatedRowValues());
  EXPECT_NE(ServiceLog().find("\"ZIDARI\""), std::string::npos) << ServiceLog();
  // Both checks are needed: the default name must appear and the ignored one must not.
  EXPECT_EQ(ServiceLog().find("\"Me\""), std::string::npos) << ServiceLog();
}

}  // namespace
