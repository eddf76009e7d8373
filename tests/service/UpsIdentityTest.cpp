/*
 * Checks that ReplyTexts turns an identity into seven texts, availability first and then the six
 * fields in fixed order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UpsIdentity.h"

namespace {

// Each field gets its own letter, so swapped fields show up.
UpsIdentity Filled() {
  UpsIdentity identity;
  identity.model = "M";
  identity.firmwareRevision = "F";
  identity.serialNumber = "S";
  identity.manufactureDate = "D";
  identity.upsId = "I";
  identity.batteryReplacementDate = "B";
  return identity;
}

TEST(ServiceReplyTexts, AvailabilityThenSixFieldsInOrder) {
  UpsIdentity identity = Filled();
  identity.available = true;
  const std::vector<std::string> expected = {"TRUE", "M", "F", "S", "D", "I", "B"};
  EXPECT_EQ(ReplyTexts(identity), expected);
}

// Filled leaves available unset, so its texts must be suppressed.
TEST(ServiceReplyTexts, NoDataGivesFalseAndEmptyTexts) {
  const std::vector<std::string> expected = {"FALSE", "", "", "", "", "", ""};
  EXPECT_EQ(ReplyTexts(Filled()), expected);
}

}  // namespace
