// The source stack the settings choose, behind the service node: a NUT server's
// answers are kept for the cache time, a silent or absent server gives "FALSE"
// within the time bound, and an unusable INI file is an option error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeUpsd.h"
#include "MessageTestAllocator.h"
#include "QueryWorker.h"
#include "ServiceSource.h"
#include "ServiceTestSupport.h"
#include "TempIni.h"
#include "UpsInfoServiceNode.h"

namespace {

using ::testing::HasSubstr;

// The cache time is the only thing besides the port that varies between the NUT tests.
ServiceSettings NutSettings(uint16_t port, uint32_t cacheSeconds) {
  ServiceSettings settings;
  settings.useNut = true;
  settings.nutAddress.upsName = "sim";
  settings.nutAddress.host = "127.0.0.1";
  settings.nutAddress.port = port;
  settings.cacheSeconds = cacheSeconds;
  return settings;
}

// Answers a single variable, so a good reply has the model and five empty texts.
FakeUpsdBehaviour ModelOnly() {
  return AnswerVars({{"ups.model", "VAR sim ups.model \"NUT Model 3000\""}});
}

// Builds the whole chain for a test: the source chosen by the settings, the worker that queries
// it, and the node that takes requests. FakeLibrary carries the messages, so Ask gets its reply
// without a real messaging library.
class ServiceAppSource : public ::testing::Test {
 protected:
  void Start(const ServiceSettings& settings) {
    std::string error;
    ASSERT_EQ(source_.Configure(settings, log_, &error), 1) << error;
    worker_ = std::make_unique<QueryWorker>(source_.Source());
    node_ = std::make_unique<UpsInfoServiceNode>("UPSInfo", *worker_, log_);
    ASSERT_EQ(node_->IsRegistered(), 1);
  }
  // The order matters. The node first stops querying, then the worker goes, whose destructor still
  // answers queued requests, and the node is destroyed last so that it is there for those answers.
  // The node is null when Start failed early.
  void TearDown() override {
    if (node_ != nullptr) {
      node_->StopQuerying();
    }
    worker_.reset();
    node_.reset();
    // Messages still in the fake's queue own their blocks legitimately; any other block beyond the
    // count at the start is a leak.
    EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveAtStart_ + fake_.EnqueuedCount());
  }
  bool Logged(const std::string& part) {
    for (const std::string& line : log_.Lines()) {
      if (line.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  FakeLibrary fake_;
  // Members are initialised in this order, so the count is taken after fake_ exists and before the
  // source and the node. The log and the source also outlive the worker and the node that use
  // them.
  const uint32_t liveAtStart_ = MessageTestAllocator::LiveBlocks();
  CapturingLog log_;
  ServiceSource source_;
  std::unique_ptr<QueryWorker> worker_;
  std::unique_ptr<UpsInfoServiceNode> node_;
};

// With 60 seconds the cache cannot run out during three quick requests, so a second connection
// would mean that the kept answer was not used.
TEST_F(ServiceAppSource, KeepsNutAnswersForTheCacheTime) {
  FakeUpsd server(ModelOnly());
  Start(NutSettings(server.port(), 60));
  EXPECT_EQ(source_.Description(), "NUT sim@127.0.0.1:" + std::to_string(server.port()));
  for (int i = 0; i < 3; ++i) {
    const Exchange reply = Ask(fake_, 0x5001);
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.texts,
              (std::vector<std::string>{"TRUE", "NUT Model 3000", "", "", "", "", ""}));
  }
  EXPECT_EQ(server.Connections(), 1);
}

// Each request waits for its reply before the next is sent, so the worker cannot serve several
// with one query and the three connections are exact.
TEST_F(ServiceAppSource, CacheZeroAsksForEveryRequest) {
  FakeUpsd server(ModelOnly());
  Start(NutSettings(server.port(), 0));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Ask(fake_, 0x5001).replied);
  }
  EXPECT_EQ(server.Connections(), 3);
}

TEST_F(ServiceAppSource, SilentServerGivesFalseWithinTheBound) {
  FakeUpsdBehaviour silent;
  silent.respond = [](const std::string&) { return std::string(); };
  FakeUpsd server(silent);
  Start(NutSettings(server.port(), 5));
  // Well inside the viewer's 15 s: the bound is 2 s.
  const Exchange reply = Ask(fake_, 0x5001, "UPSInfo", 14000);
  ASSERT_TRUE(reply.replied);
  EXPECT_EQ(reply.texts, (std::vector<std::string>{"FALSE", "", "", "", "", "", ""}));
  // One failure leaves two kinds of log line: the outcome for the requester and the cause at the
  // source.
  EXPECT_TRUE(Logged("request 0x5001 from \"Viewer\": FALSE (timed out)"));
  EXPECT_TRUE(Logged("source error (timed out): NUT sim@127.0.0.1:"));
}

TEST_F(ServiceAppSource, AbsentServerGivesFalseAndOneSourceErrorPerQuery) {
  Start(NutSettings(UnusedPort(), 5));
  // The second request is answered from the kept failure: no second error line.
  for (int i = 0; i < 2; ++i) {
    const Exchange reply = Ask(fake_, 0x5001);
    ASSERT_TRUE(reply.replied);
    ASSERT_FALSE(reply.texts.empty());
    EXPECT_EQ(reply.texts[0], "FALSE");
  }
  int errors = 0;
  for (const std::string& line : log_.Lines()) {
    // Searching backwards from position 0 can match only at the start of the line, so this counts
    // lines with that prefix.
    errors += line.rfind("source error (unreachable): ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(errors, 1);
}

TEST(ServiceAppSourceConfigure, DescribesTheSimulatedUps) {
  CapturingLog log;
  std::string error;
  ServiceSource plain;
  // Default settings choose neither NUT nor an INI file.
  ASSERT_EQ(plain.Configure(ServiceSettings(), log, &error), 1);
  EXPECT_EQ(plain.Description(), "simulated UPS");

  // The temporary file must exist while Configure reads it; its path also appears in the
  // description.
  TempIni ini("[UPS]\r\nModel=X\r\n");
  ServiceSettings settings;
  settings.iniPath = ini.path();
  ServiceSource fromIni;
  ASSERT_EQ(fromIni.Configure(settings, log, &error), 1) << error;
  EXPECT_EQ(fromIni.Description(), "simulated UPS, INI file " + ini.path());
}

// Covers a file that does not exist and one that is readable but has an unknown key. Both must
// fail in Configure, before any query, with the path in the error text.
TEST(ServiceAppSourceConfigure, RefusesAnUnusableIniFile) {
  TempIni misspelt("[UPS]\r\nModell=X\r\n");
  for (const std::string& path : {std::string("Z:\\no\\such\\ups.ini"), misspelt.path()}) {
    CapturingLog log;
    ServiceSettings settings;
    settings.iniPath = path;
    ServiceSource source;
    std::string error;
    EXPECT_EQ(source.Configure(settings, log, &error), 0) << path;
    EXPECT_THAT(error, HasSubstr(path));
  }
}

}  // namespace
