// What the integration tests and their peer program NodePeer.exe agree on.
#pragma once

#include <cstdint>
#include <string>

namespace PeerProtocol {

// Request codes the peer server understands.
constexpr uint32_t EchoCode = 0x6001;   // reply: status 0, the request parameters
constexpr uint32_t CountCode = 0x6002;  // reply: the requests handled before this one
constexpr uint32_t QuitCode = 0x6003;   // reply, then the server ends

// Exit codes of NodePeer.exe.
constexpr int ExitDone = 0;
constexpr int ExitWrongReply = 1;
constexpr int ExitNotRegistered = 2;
constexpr int ExitNoQuit = 3;
constexpr int ExitBadArguments = 4;

// The node a server registers once it is set up, so that a test can wait for it.
inline std::string ReadyName(const std::string& server) {
  return server + "-ready";
}

}  // namespace PeerProtocol
