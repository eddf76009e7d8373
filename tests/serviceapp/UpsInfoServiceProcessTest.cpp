// The real UpsInfoService.exe over the real library, in a namespace of this test
// process: it gets ready, answers a request from a node of this process, stops on a
// console control event after deregistering, and refuses a taken name or a bad
// option with its exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Command.h"
#include "ServiceCmdLine.h"
#include "ServiceNode.h"
#include "ServiceProcess.h"
#include "SimulatedUps.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Also bounds the exit of an instance that is refused at startup, since that includes loading the
// program.
constexpr uint32_t kStartMs = 20000;
constexpr uint32_t kStopMs = 10000;
constexpr char kReadyLine[] = "UpsInfoService: node \"UPSInfo\" ready (source: simulated UPS)";

// Turns the reply parameters into strings without their final NUL. The size is tested first so
// that an empty parameter is not indexed at size - 1.
std::vector<std::string> ReplyTextsOf(const Command& command) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < command.ReplyCount(); ++i) {
    const char* data = static_cast<const char*>(command.ReplyParam(i));
    const uint32_t size = command.ReplyParamSize(i);
    texts.push_back(size > 0 && data[size - 1] == '\0' ? std::string(data, size - 1)
                                                       : std::string("<no NUL>"));
  }
  return texts;
}

class ServiceAppProcess : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the preparation is done before any service
  // process or node of these tests exists.
  static void SetUpTestSuite() { PrepareServiceTests(); }
};

TEST_F(ServiceAppProcess, AnswersThenStopsOnAControlEventAndDeregisters) {
  ServiceProcess service("");
  ASSERT_TRUE(service.Started());
  // The ready line is the signal that the node can be looked up. Checking NodeExists straight
  // after the start would race with the child's startup.
  ASSERT_TRUE(service.WaitForLine(" ready", kStartMs)) << ::testing::PrintToString(service.Lines());
  EXPECT_THAT(service.Lines(), Contains(kReadyLine));
  EXPECT_EQ(ServiceNode::NodeExists("UPSInfo"), 1);

  {
    // The inner scope destroys the viewer node before the service is told to stop.
    ServiceNode viewer("SvcAppViewer", 0);
    ASSERT_EQ(viewer.IsRegistered(), 1);
    Command request(0x5001);
    request.SetDestination("UPSInfo");
    // The reply is read from the same command: after this call it holds the status and the
    // parameters.
    viewer.SendAndWait(&request);
    EXPECT_EQ(request.Status(), 0u);
    EXPECT_EQ(ReplyTextsOf(request), ReplyTexts(SimulatedUps().identity()));
    // The reply can get here before the service's log line does, so the line is awaited before the
    // collected lines are compared.
    ASSERT_TRUE(service.WaitForLine("request 0x5001", kStopMs));
    EXPECT_THAT(service.Lines(),
                Contains("UpsInfoService: request 0x5001 from \"SvcAppViewer\": TRUE"));
  }

  ASSERT_TRUE(service.SendStop());
  EXPECT_EQ(service.WaitForExit(kStopMs), kExitStopped)
      << ::testing::PrintToString(service.Lines());
  EXPECT_EQ(ServiceNode::NodeExists("UPSInfo"), 0);
  // The process has already exited, so the line must be there without further waiting.
  EXPECT_TRUE(service.WaitForLine("UpsInfoService: node \"UPSInfo\" deregistered, stopped", 0));
}

TEST_F(ServiceAppProcess, ASecondInstanceOfTheNameExitsWithThree) {
  ServiceProcess first("/NAME:SvcAppTwice");
  ASSERT_TRUE(first.WaitForLine(" ready", kStartMs)) << ::testing::PrintToString(first.Lines());

  // The other switch character and lower case are deliberate differences from the first command
  // line: both spellings must lead to the same node name for the clash to occur.
  ServiceProcess second("-name:SvcAppTwice");
  // The second instance has to end by itself while the first keeps running. No stop event is sent
  // to it.
  EXPECT_EQ(second.WaitForExit(kStartMs), kExitNotRegistered);
  EXPECT_TRUE(second.WaitForLine("UpsInfoService: node name \"SvcAppTwice\" is taken", kStopMs))
      << ::testing::PrintToString(second.Lines());
  // The refused instance took nothing from the first one.
  EXPECT_EQ(ServiceNode::NodeExists("SvcAppTwice"), 1);

  ASSERT_TRUE(first.SendStop());
  EXPECT_EQ(first.WaitForExit(kStopMs), kExitStopped);
}

TEST_F(ServiceAppProcess, AnOptionErrorExitsWithTwoAndTheUsage) {
  // The name option is valid, so the unknown one alone causes the refusal. The last check confirms
  // that no node of that name is left behind.
  ServiceProcess service("/NAME:SvcAppBad /PORT:1");
  EXPECT_EQ(service.WaitForExit(kStartMs), kExitOptionError);
  EXPECT_TRUE(service.WaitForLine("Exit codes:", kStopMs));
  EXPECT_THAT(service.Lines(), Contains("UpsInfoService: unknown option /PORT:1 (see /?)"));
  EXPECT_EQ(ServiceNode::NodeExists("SvcAppBad"), 0);
}

}  // namespace
