/*
 * Lays out the reply so that positions stay fixed: without data the six places are still filled,
 * with empty texts.
 */
#include "UpsIdentity.h"

std::vector<std::string> ReplyTexts(const UpsIdentity& identity) {
  std::vector<std::string> texts;
  texts.reserve(kReplyTextCount);
  texts.emplace_back(identity.available ? kAvailableText : kNotAvailableText);
  for (const auto field : kIdentityFields) {
    texts.push_back(identity.available ? identity.*field : std::string());
  }
  return texts;
}
