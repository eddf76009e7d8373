// The service node over the fake library: the reply to 0x5001 from the simulated
// UPS (with and without INI overrides), other codes, the deferred path and stopping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MessageTestAllocator.h"
#include "QueryWorker.h"
#include "ServiceTestSupport.h"
#include "SimulatedUps.h"
#include "TempIni.h"
#include "UpsInfoServiceNode.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Counts its queries and, once Hold is called, blocks in them until Release.
class GateSource : public IdentitySource {
 public:
  // The call is counted and announced before the gate is checked, so WaitForCalls can return while
  // this query is still blocked.
  QueryResult Query() override {
    std::unique_lock<std::mutex> guard(lock_);
    ++calls_;
    changed_.notify_all();
    // Waiting gives up the lock, which lets Release, Calls and WaitForCalls get in meanwhile. With
    // held_ false the predicate is true at once and the query does not block.
    changed_.wait(guard, [this] { return !held_; });
    UpsIdentity identity;
    identity.model = "gate model";
    return QueryResult::Success(identity);
  }
  void Hold() {
    const std::lock_guard<std::mutex> guard(lock_);
    held_ = true;
  }
  void Release() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      held_ = false;
    }
    // Queries and WaitForCalls sleep on the same condition variable with different predicates, so
    // all of them are woken and each checks its own.
    changed_.notify_all();
  }
  void WaitForCalls(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return calls_ >= count; });
  }
  int Calls() {
    const std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool held_ = false;
};

// The expected texts come from a fresh simulated UPS without any INI applied, through the same
// ReplyTexts conversion the tests use as their reference.
std::vector<std::string> SimulatedTexts() {
  return ReplyTexts(SimulatedUps().identity());
}

// Runs a node and its worker on the fake library, one pair per test. TearDown checks that the
// node's name is gone and that no message block was leaked, so each test verifies this even if its
// body does not mention it.
class ServiceAppNode : public ::testing::Test {
 protected:
  // The node keeps using the worker, so the worker is created first. The assertion leaves only
  // this helper when it fails, not the calling test.
  void Start(IdentitySource& source) {
    worker_ = std::make_unique<QueryWorker>(source);
    node_ = std::make_unique<UpsInfoServiceNode>("UPSInfo", *worker_, log_);
    ASSERT_EQ(node_->IsRegistered(), 1);
  }
  // The program's order: no more queries, the worker's last answers, deregistration.
  void Stop() {
    // Tests may have stopped querying or reset the worker themselves, or never have called Start.
    // The null check and reset on an empty pointer cover those cases.
    if (node_ != nullptr) {
      node_->StopQuerying();
    }
    // The explicit resets are needed for this order: left to the destructor, the members would go
    // in reverse order of declaration, the node before its worker.
    worker_.reset();
    node_.reset();
  }
  void TearDown() override {
    Stop();
    EXPECT_EQ(fake_.IsRegistered("UPSInfo"), 0);
    // A reply that the test did not take is still a live block in the fake library, so those are
    // added to the starting count. Anything beyond that was not freed.
    EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveAtStart_ + fake_.EnqueuedCount());
  }

  FakeLibrary fake_;
  // Declared after fake_ and before the worker and node, so the baseline includes whatever the
  // fake library allocates when constructed and nothing that Start creates.
  const uint32_t liveAtStart_ = MessageTestAllocator::LiveBlocks();
  CapturingLog log_;
  std::unique_ptr<QueryWorker> worker_;
  std::unique_ptr<UpsInfoServiceNode> node_;
};

TEST_F(ServiceAppNode, AnswersWithTheSimulatedUps) {
  SimulatedUps simulated;
  Start(simulated);
  const Exchange reply = Ask(fake_, 0x5001);
  ASSERT_TRUE(reply.replied);
  EXPECT_EQ(reply.status, 0u);
  ASSERT_EQ(reply.texts.size(), 7u);
  EXPECT_EQ(reply.texts[0], "TRUE");
  EXPECT_EQ(reply.texts, SimulatedTexts());
  // The requester is the request's source, which became the command's destination.
  EXPECT_THAT(log_.Lines(), ElementsAre("request 0x5001 from \"Viewer\": TRUE"));
}

struct IniCase {
  const char* name;
  const char* ini;
  std::vector<std::string> expected;  // the seven texts; "=" takes the simulated text
  const char* logged;                 // the request line's outcome
};

// GoogleTest finds this by argument lookup and shows the case name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const IniCase& c, std::ostream* out) {
  *out << c.name;
}

class ServiceAppNodeIni : public ServiceAppNode, public ::testing::WithParamInterface<IniCase> {};

TEST_P(ServiceAppNodeIni, RepliesWithTheOverrides) {
  const IniCase& c = GetParam();
  TempIni ini(c.ini);
  SimulatedUps simulated;
  std::string error;
  // The overrides go in before Start, so the worker's first query already sees them.
  ASSERT_EQ(simulated.ApplyIni(ini.path(), &error), 1) << error;
  Start(simulated);
  const Exchange reply = Ask(fake_, 0x5001);
  ASSERT_TRUE(reply.replied);
  EXPECT_EQ(reply.status, 0u);
  std::vector<std::string> expected = c.expected;
  const std::vector<std::string> defaults = SimulatedTexts();
  // In the first table case, index 2 holds "=" and takes the simulated text, while index 5 stays
  // empty because the INI sets UpsId to nothing. An empty override is thus told apart from a
  // missing one.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == "=") {
      expected[i] = defaults[i];
    }
  }
  EXPECT_EQ(reply.texts, expected);
  EXPECT_THAT(log_.Lines(), Contains(std::string("request 0x5001 from \"Viewer\": ") + c.logged));
}

// The second case shows that an unavailable UPS blanks the other six texts even when the INI names
// a model. The third sets Available in two sections: only the one under [UPS] counts, and "yes" is
// read as TRUE.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceAppNodeIni,
    ::testing::Values(IniCase{"ModelAndEmptyUpsId",
                              "[UPS]\r\nModel=Test Model 700\r\nUpsId=\r\n",
                              {"TRUE", "Test Model 700", "=", "=", "=", "", "="},
                              "TRUE"},
                      IniCase{"NotAvailable",
                              "[UPS]\r\nAvailable=FALSE\r\nModel=ignored\r\n",
                              {"FALSE", "", "", "", "", "", ""},
                              "FALSE (no data)"},
                      IniCase{"OtherSectionIgnored",
                              "[Other]\r\nAvailable=FALSE\r\n[UPS]\r\nAvailable=yes\r\n",
                              {"TRUE", "=", "=", "=", "=", "=", "="},
                              "TRUE"}),
    [](const ::testing::TestParamInfo<IniCase>& param) { return std::string(param.param.name); });

TEST_F(ServiceAppNode, OtherCodesGetANonZeroStatusAndNoParameters) {
  GateSource source;
  Start(source);
  // 0x5000 and 0x5002 are the neighbours of the known code. 0x15001 shares its low 16 bits, so a
  // comparison cut to 16 bits would wrongly accept it.
  for (const uint32_t code : {0x0000u, 0x5000u, 0x5002u, 0x15001u, 0xFFFFFFFFu}) {
    const Exchange reply = Ask(fake_, code, "UPSInfo", 0);  // answered within the dispatch
    ASSERT_TRUE(reply.replied) << code;
    EXPECT_NE(reply.status, 0u) << code;
    EXPECT_THAT(reply.texts, IsEmpty()) << code;
  }
  // An unknown code is refused without asking the source.
  EXPECT_EQ(source.Calls(), 0);
  EXPECT_THAT(log_.Lines(), Contains("request 0x5002 from \"Viewer\": unknown code, status 1"));
  EXPECT_THAT(log_.Lines(), Contains("request 0xFFFFFFFF from \"Viewer\": unknown code, status 1"));
}

TEST_F(ServiceAppNode, AnswersOffTheDispatchingThread) {
  GateSource source;
  source.Hold();
  Start(source);
  Command first(0x5001);
  Command second(0x5001);
  // Each delivery returns while the source is still held: the dispatch does not wait.
  DeliverRequest(fake_, first, "UPSInfo");
  // Makes sure the first query is running and blocked before the second request arrives, so the
  // second one meets a busy worker.
  source.WaitForCalls(1);
  DeliverRequest(fake_, second, "UPSInfo");
  EXPECT_EQ(fake_.EnqueuedCount(), 0u);
  source.Release();
  // The replies are awaited in delivery order, because each command parses whichever reply the
  // call takes.
  const Exchange a = AwaitReply(fake_, first, 10000);
  const Exchange b = AwaitReply(fake_, second, 10000);
  ASSERT_TRUE(a.replied);
  ASSERT_TRUE(b.replied);
  for (const Exchange* reply : {&a, &b}) {
    EXPECT_EQ(reply->status, 0u);
    ASSERT_EQ(reply->texts.size(), 7u);
    EXPECT_EQ(reply->texts[0], "TRUE");
    EXPECT_EQ(reply->texts[1], "gate model");
  }
}

TEST_F(ServiceAppNode, AfterStopQueryingAnswersFalseAtOnce) {
  GateSource source;
  Start(source);
  node_->StopQuerying();
  // The node outlives its worker here, so the answer below has to come from the node alone. The
  // zero wait means it must be enqueued by the time the delivery returns.
  worker_.reset();
  const Exchange reply = Ask(fake_, 0x5001, "UPSInfo", 0);
  ASSERT_TRUE(reply.replied);
  EXPECT_EQ(reply.status, 0u);
  EXPECT_EQ(reply.texts, (std::vector<std::string>{"FALSE", "", "", "", "", "", ""}));
  EXPECT_EQ(source.Calls(), 0);
  EXPECT_THAT(log_.Lines(), ElementsAre("request 0x5001 from \"Viewer\": FALSE (stopped)"));
}

TEST_F(ServiceAppNode, EveryDeferredRequestIsAnsweredWhenTheWorkerStops) {
  GateSource source;
  source.Hold();
  Start(source);
  Command running(0x5001);
  Command queued(0x5001);
  DeliverRequest(fake_, running, "UPSInfo");
  source.WaitForCalls(1);
  DeliverRequest(fake_, queued, "UPSInfo");
  node_->StopQuerying();
  // Resetting the worker waits for the running query, which is blocked until Release. Releasing
  // from this thread after the reset would never be reached, so another thread does it while the
  // reset is under way.
  std::thread releaser([&] { source.Release(); });
  worker_.reset();  // finishes the running query, answers what waits
  releaser.join();
  // Both replies must exist once the worker is gone, which is why the loop below can take them
  // with a zero wait.
  ASSERT_EQ(fake_.EnqueuedCount(), 2u);
  for (Command* request : {&running, &queued}) {
    const Exchange reply = AwaitReply(fake_, *request, 0);
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.status, 0u);
    // Only the number of texts is checked, so the test does not fix whether the queued request
    // gets data or a FALSE answer.
    EXPECT_EQ(reply.texts.size(), 7u);
  }
}

}  // namespace
