// The NUT source against a fake upsd: what it asks, how it reads the answers, and
// how it fails on errors, garbage and servers that do not answer in time.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "FakeUpsd.h"
#include "NutSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// Upsd address on loopback for the UPS "sim", the same name that Var writes into the answers; a
// test that wants an unknown UPS overwrites upsName afterwards.
NutAddress Local(uint16_t port) {
  NutAddress address;
  address.upsName = "sim";
  address.host = "127.0.0.1";
  address.port = port;
  return address;
}

// Builds one raw answer line. The value goes in exactly as given, so callers supply the quotes and
// backslash escapes themselves and can leave them out to make a malformed line.
std::string Var(const std::string& name, const std::string& quoted) {
  return "VAR sim " + name + " " + quoted;
}

// Values are in wire form: the raw literal "Smart \"X\" 1500" keeps its backslashes here and must
// come out of the source as Smart "X" 1500. There are no device.* entries, so tests add those when
// they need them.
std::map<std::string, std::string> AllSix() {
  return {
      {"ups.model", Var("ups.model", R"("Smart \"X\" 1500")")},
      {"ups.firmware", Var("ups.firmware", R"("UPS 09.3 / ID 18")")},
      {"ups.serial", Var("ups.serial", R"("AS1524\\Q07")")},
      {"ups.mfr.date", Var("ups.mfr.date", R"("06/14/2015")")},
      {"ups.id", Var("ups.id", R"("UPS_IDEN")")},
      {"battery.date", Var("battery.date", R"("not set")")},
  };
}

// The source is destroyed before the server, and both live until the query has returned. Callers
// that time this function therefore also measure the start and shutdown of the fake server.
QueryResult QueryFake(const FakeUpsdBehaviour& behaviour) {
  FakeUpsd server(behaviour);
  NutSource source(Local(server.port()));
  return source.Query();
}

TEST(ServiceNutSource, AsksOnceOverOneConnectionAndLogsOut) {
  FakeUpsd server(AnswerVars(AllSix()));
  NutSource source(Local(server.port()));
  const QueryResult result = source.Query();
  ASSERT_TRUE(result.Ok()) << result.message;
  EXPECT_EQ(server.Connections(), 1);
  const std::vector<std::string> requests = server.Requests();
  // The device.* variables are asked for even though ups.model and ups.serial were answered, so
  // the set of requests does not depend on the answers. Comparing whole vectors makes an extra,
  // missing or reordered request fail, and LOGOUT has to be last.
  const std::vector<std::string> expected = {
      "GET VAR sim ups.model",    "GET VAR sim ups.firmware",  "GET VAR sim ups.serial",
      "GET VAR sim ups.mfr.date", "GET VAR sim ups.id",        "GET VAR sim battery.date",
      "GET VAR sim device.model", "GET VAR sim device.serial", "LOGOUT",
  };
  EXPECT_EQ(requests, expected);
}

struct AnswerCase {
  const char* name;
  // Maps a variable name to the whole answer line. A variable left out is expected to give an
  // empty text, not a failure.
  std::map<std::string, std::string> lines;
  SourceError error;
  std::vector<std::string> fields;  // the six texts when error is None
};

TEST(ServiceNutSource, MapsAnswersToIdentityOrFailure) {
  auto withDevice = AllSix();
  withDevice["device.model"] = Var("device.model", R"("Device model")");
  withDevice["device.serial"] = Var("device.serial", R"("Device serial")");
  // Copied before the ups.* entries are erased, so this map still has both device.* answers to
  // fall back on.
  auto deviceOnly = withDevice;
  deviceOnly.erase("ups.model");
  deviceOnly.erase("ups.serial");
  // From here on each map spoils a single answer and leaves the other five good: one bad answer
  // has to fail the whole query, wherever it stands in the order.
  auto stale = AllSix();
  stale["battery.date"] = "ERR DATA-STALE";
  auto noDriver = AllSix();
  noDriver["ups.model"] = "ERR DRIVER-NOT-CONNECTED";
  auto denied = AllSix();
  denied["ups.id"] = "ERR ACCESS-DENIED";
  // The line is well formed but names ups.serial in reply to the request for ups.firmware; taking
  // its value would put a serial number into the firmware field.
  auto wrongVar = AllSix();
  wrongVar["ups.firmware"] = Var("ups.serial", R"("AS1524")");
  auto unquoted = AllSix();
  unquoted["ups.mfr.date"] = Var("ups.mfr.date", "2015-06-14");
  // In the raw literal this is a backslash followed by the letter t, not a tab. The escaped quote
  // and the escaped backslash are accepted in the first case, this one must be refused.
  auto badEscape = AllSix();
  badEscape["ups.id"] = Var("ups.id", R"("a\tb")");
  auto garbage = AllSix();
  garbage["ups.model"] = "hello";

  // In the order of kIdentityFields: model, firmware, serial number, manufacture date, UPS ID,
  // battery date.
  const std::vector<std::string> six = {R"(Smart "X" 1500)", "UPS 09.3 / ID 18", R"(AS1524\Q07)",
                                        "06/14/2015",        "UPS_IDEN",         "not set"};
  const AnswerCase cases[] = {
      {"all six, unescaped", AllSix(), SourceError::None, six},
      {"ups.* before device.*", withDevice, SourceError::None, six},
      {"device.* in place of ups.*",
       deviceOnly,
       SourceError::None,
       {"Device model", "UPS 09.3 / ID 18", "Device serial", "06/14/2015", "UPS_IDEN", "not set"}},
      {"firmware only",
       {{"ups.firmware", Var("ups.firmware", R"("2.0")")}},
       SourceError::None,
       {"", "2.0", "", "", "", ""}},
      {"nothing supported", {}, SourceError::None, {"", "", "", "", "", ""}},
      {"stale data", stale, SourceError::DataStale, {}},
      {"driver gone", noDriver, SourceError::DriverNotConnected, {}},
      {"other ERR word", denied, SourceError::ServerError, {}},
      {"answer for another variable", wrongVar, SourceError::Protocol, {}},
      {"unquoted value", unquoted, SourceError::Protocol, {}},
      {"unknown escape", badEscape, SourceError::Protocol, {}},
      {"garbage line", garbage, SourceError::Protocol, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QueryResult result = QueryFake(AnswerVars(c.lines));
    EXPECT_EQ(result.error, c.error) << result.message;
    // Availability follows the error alone, not the texts: "nothing supported" has six empty texts
    // and is still available.
    EXPECT_EQ(result.identity.available, c.error == SourceError::None);
    if (c.error != SourceError::None) {
      EXPECT_FALSE(result.message.empty());
      // A failed query needs a message but has no texts to compare.
      continue;
    }
    std::vector<std::string> fields;
    // The entries are pointers to members, so this reads the six texts in the list's own order,
    // which AnswerCase::fields has to match.
    for (const auto field : kIdentityFields) {
      fields.push_back(result.identity.*field);
    }
    EXPECT_EQ(fields, c.fields);
  }
}

// The answers are for "sim" while the source asks for "other"; that must be reported as an unknown
// UPS, not as six unsupported variables.
TEST(ServiceNutSource, UnknownUpsFails) {
  FakeUpsd server(AnswerVars(AllSix()));
  NutAddress address = Local(server.port());
  address.upsName = "other";
  NutSource source(address);
  EXPECT_EQ(source.Query().error, SourceError::UnknownUps);
}

TEST(ServiceNutSource, RefusedConnectionFailsAtOnce) {
  const WinsockSession winsock;
  NutSource source(Local(UnusedPort()));
  const auto start = Clock::now();
  const QueryResult result = source.Query();
  EXPECT_EQ(result.error, SourceError::Unreachable) << result.message;
  // Stays under the overall time bound of a query, so a refusal that was only noticed by running
  // into the timeout would fail here.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

TEST(ServiceNutSource, EndlessLineIsRefusedWithoutWaiting) {
  FakeUpsdBehaviour behaviour = AnswerVars(AllSix());
  // No line end in 200000 bytes: a source that kept reading until one came would buffer without
  // limit or end in TimedOut, not in Protocol.
  behaviour.onConnect = std::string(200000, 'x');
  const auto start = Clock::now();
  const QueryResult result = QueryFake(behaviour);
  EXPECT_EQ(result.error, SourceError::Protocol) << result.message;
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

// Only failure is required, not a particular error, because the close may be noticed at different
// steps of the exchange.
TEST(ServiceNutSource, ServerClosingEarlyFails) {
  FakeUpsdBehaviour behaviour;
  behaviour.closeAtOnce = true;
  EXPECT_FALSE(QueryFake(behaviour).Ok());
}

// A silent server and one that sends a byte now and then but never a whole line
// both run into the one bound for the whole query, not a bound per read.
TEST(ServiceNutSource, SlowServersHitTheOverallBound) {
  FakeUpsdBehaviour silent;
  silent.respond = [](const std::string&) { return std::string(); };
  // Copies the empty replies of the silent server, so the trickled bytes are all that arrives.
  FakeUpsdBehaviour trickling = silent;
  trickling.trickle = true;
  for (const FakeUpsdBehaviour& behaviour : {silent, trickling}) {
    SCOPED_TRACE(behaviour.trickle ? "trickling" : "silent");
    const auto start = Clock::now();
    const QueryResult result = QueryFake(behaviour);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(result.error, SourceError::TimedOut) << result.message;
    // The lower limit shows that the source really waited, with 100 ms of tolerance; the upper one
    // leaves room for starting and stopping the fake server, which the measured time includes.
    EXPECT_GE(elapsed, std::chrono::milliseconds(kDefaultNutTimeoutMs - 100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(kDefaultNutTimeoutMs + 1500));
  }
}

}  // namespace

namespace {

// A listener that never accepts, with its queue full, so that a further connect
// gets no answer at all.
TEST(ServiceNutSource, HangingConnectHitsTheBound) {
  const WinsockSession winsock;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero, so the system picks a free one. getsockname then writes it back into
  // address, which the fillers and the source both use.
  bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  listen(listener, 1);
  int size = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  // With a backlog of 1, eight connection attempts are more than the queue takes. The sockets are
  // non-blocking because a connect that finds the queue full would otherwise hang the test itself.
  std::vector<SOCKET> fillers;
  for (int i = 0; i < 8; ++i) {
    const SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonBlocking = 1;
    ioctlsocket(filler, FIONBIO, &nonBlocking);
    connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    fillers.push_back(filler);
  }
  // A bound of 500 ms replaces the default, which also shows that the constructor's timeout covers
  // the connect phase.
  NutSource source(Local(ntohs(address.sin_port)), 500);
  const auto start = Clock::now();
  const QueryResult result = source.Query();
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(result.error, SourceError::TimedOut) << result.message;
  // The error code is the same for a slow connect and a slow answer; the word in the message shows
  // that the connect phase timed out.
  EXPECT_NE(result.message.find("connect"), std::string::npos) << result.message;
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
  // Closed only after the query, so that the queue stays full while it runs.
  for (const SOCKET filler : fillers) {
    closesocket(filler);
  }
  closesocket(listener);
}

}  // namespace
