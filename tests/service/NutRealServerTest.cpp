// The NUT source against a real upsd with the dummy-ups driver, started by the
// CTest fixture with scripts/nut-sim and nut-fixture.dev (in the working folder:
// nut-sim/live with its driver running, nut-sim/stopped with its driver stopped).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "NutSource.h"

namespace {

uint16_t SimulatorPort(const char* folder) {
  std::ifstream file(std::string("nut-sim/") + folder + "/port");
  unsigned port = 0;
  file >> port;
  return static_cast<uint16_t>(port);
}

NutAddress Simulator(const char* folder, const char* ups = "sim") {
  NutAddress address;
  address.upsName = ups;
  address.host = "127.0.0.1";
  address.port = SimulatorPort(folder);
  return address;
}

TEST(ServiceNutRealServer, DeliversTheDevValues) {
  const NutAddress address = Simulator("live");
  ASSERT_NE(address.port, 0) << "no port file of the fixture";
  NutSource source(address);
  const QueryResult result = source.Query();
  ASSERT_TRUE(result.Ok()) << result.message;
  EXPECT_EQ(result.identity.model, "Fixture UPS 700 VA");
  EXPECT_EQ(result.identity.firmwareRevision, R"(FW 3.1 (b\2))");
  EXPECT_EQ(result.identity.serialNumber, "FX-0042-7");
  EXPECT_EQ(result.identity.manufactureDate, "2019-11-05");
  EXPECT_EQ(result.identity.upsId, "");  // not in the .dev file
  EXPECT_EQ(result.identity.batteryReplacementDate, "2024-02-29");
  EXPECT_EQ(ReplyTexts(result.identity)[0], "TRUE");
}

TEST(ServiceNutRealServer, UnknownUpsGivesFalse) {
  NutSource source(Simulator("live", "nosuch"));
  const QueryResult result = source.Query();
  EXPECT_EQ(result.error, SourceError::UnknownUps) << result.message;
  EXPECT_EQ(ReplyTexts(result.identity)[0], "FALSE");
}

TEST(ServiceNutRealServer, StoppedDriverGivesFalse) {
  const NutAddress address = Simulator("stopped");
  ASSERT_NE(address.port, 0) << "no port file of the fixture";
  NutSource source(address);
  const QueryResult result = source.Query();
  EXPECT_EQ(result.error, SourceError::DriverNotConnected) << result.message;
  EXPECT_EQ(ReplyTexts(result.identity)[0], "FALSE");
}

}  // namespace
