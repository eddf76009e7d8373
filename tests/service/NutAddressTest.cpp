/*
 * Checks how the text of a UPS address is split into name, host and port, and how it is written
 * back. One table holds both accepted and refused texts, and a refused one must leave the name in
 * the output as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "NutAddress.h"

namespace {

struct AddressCase {
  const char* text;
  bool valid;
  const char* upsName;
  const char* host;
  uint16_t port;
};

TEST(ServiceNutAddress, ParsesOrRefuses) {
  // Ports 1 and 65535 pass while 0 and 65536 don't, and without a port 3493 is used. An IPv6 host
  // needs brackets, since its colons would otherwise be mixed up with the one before the port.
  const AddressCase cases[] = {
      {"ups@host", true, "ups", "host", 3493},
      {"ups@127.0.0.1:1", true, "ups", "127.0.0.1", 1},
      {"my-ups.1@nut.example.org:65535", true, "my-ups.1", "nut.example.org", 65535},
      {"ups@[::1]", true, "ups", "::1", 3493},
      {"ups@[fe80::1]:3494", true, "ups", "fe80::1", 3494},
      {"ups@host:03493", true, "ups", "host", 3493},
      {"ups", false, "", "", 0},
      {"", false, "", "", 0},
      {"@host", false, "", "", 0},
      {"ups@", false, "", "", 0},
      {"ups@:3493", false, "", "", 0},
      {"ups@host:", false, "", "", 0},
      {"ups@host:0", false, "", "", 0},
      {"ups@host:65536", false, "", "", 0},
      {"ups@host:100000", false, "", "", 0},
      {"ups@host:-1", false, "", "", 0},
      {"ups@host:+80", false, "", "", 0},
      {"ups@host:34a", false, "", "", 0},
      {"ups@host:1:2", false, "", "", 0},
      {"ups@::1", false, "", "", 0},
      {"ups@[::1", false, "", "", 0},
      {"ups@[]", false, "", "", 0},
      {"ups@[::1]x", false, "", "", 0},
      {"ups@[::1]:", false, "", "", 0},
      {"ups@host@other", false, "", "", 0},
      {"my ups@host", false, "", "", 0},
      {"ups\n@host", false, "", "", 0},
      {"u\"ps@host", false, "", "", 0},
      {"u\\ps@host", false, "", "", 0},
      {"ups@ho st", false, "", "", 0},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    NutAddress address;
    // The marker shows whether a refused text still wrote to the output.
    address.upsName = "untouched";
    ASSERT_EQ(ParseNutAddress(c.text, &address), c.valid ? 1 : 0);
    if (!c.valid) {
      EXPECT_EQ(address.upsName, "untouched");
      continue;
    }
    EXPECT_EQ(address.upsName, c.upsName);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  }
}

TEST(ServiceNutAddress, FormatsForTheLog) {
  NutAddress address;
  ASSERT_EQ(ParseNutAddress("ups@[::1]:40", &address), 1);
  EXPECT_EQ(FormatNutAddress(address), "ups@[::1]:40");
  // The same object is parsed into again, so host "::1" and port 40 from before must both be
  // replaced, the port by the default.
  ASSERT_EQ(ParseNutAddress("ups@localhost", &address), 1);
  EXPECT_EQ(FormatNutAddress(address), "ups@localhost:3493");
}

}  // namespace
