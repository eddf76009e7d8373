// Who may reach a node: the DACLs of its pipe and name mutex, and what a
// node may do with the clients that connect to it.
#include <windows.h>
// After windows.h: the security headers need its definitions.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "MessageBlock.h"
#include "ObjectNames.h"

namespace {

// The text form can be compared and kept after the SID's own memory is gone. A SID that cannot be
// converted gives an empty string.
std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) {
    return std::string();
  }
  std::string result(text);
  LocalFree(text);
  return result;
}

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  // A SID takes at most 68 bytes, so 256 hold it together with the TOKEN_USER in front. The SID
  // pointer leads into this same buffer, which must therefore outlive the conversion to text.
  std::vector<unsigned char> buffer(256);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  CloseHandle(token);
  return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

struct Grant {
  std::string sid;
  ACCESS_MASK mask;
};

// The allow entries of an object's DACL; fails the test on deny entries.
std::vector<Grant> Grants(HANDLE object) {
  // The DACL lies inside the descriptor, so only the descriptor is freed, and not before the loop
  // has copied what it needs.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<Grant> grants;
  EXPECT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A null DACL is not an empty one: null lets everybody in, empty lets nobody in.
  if (dacl == nullptr) {
    ADD_FAILURE() << "no DACL: everybody may open the object";
    return grants;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Any type but a plain allow entry fails the test, and is skipped because the cast below fits
    // only that layout.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ADD_FAILURE() << "unexpected entry type " << static_cast<int>(header->AceType);
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is the first part of the SID itself, stored in place, so its address serves as the
    // SID pointer.
    grants.push_back({SidText(&allowed->SidStart), allowed->Mask});
  }
  LocalFree(descriptor);
  return grants;
}

// Drops order and repeats, so that a DACL can be compared with the expected accounts whichever way
// its entries are arranged.
std::set<std::string> Sids(const std::vector<Grant>& grants) {
  std::set<std::string> sids;
  for (const auto& grant : grants) {
    sids.insert(grant.sid);
  }
  return sids;
}

// TearDown also runs after a failed ASSERT has left the test early, so the variable does not leak
// into the next test.
class IpcSecurityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TermApplication();
    SetEnvironmentVariableA("WKDIPC_ALLOW_INTERACTIVE", nullptr);
  }
};

// Runs once without and once with the interactive switch, each time in a new namespace and with
// both variables set before InitApplication.
TEST_F(IpcSecurityTest, OnlyTheUserSystemAndAdministratorsMayOpenANode) {
  for (const bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive users allowed" : "default");
    const std::string nameSpace = UsePrivateNamespace();
    SetEnvironmentVariableA("WKDIPC_ALLOW_INTERACTIVE", interactive ? "1" : nullptr);
    ASSERT_EQ(InitApplication(), 1);
    Inbox inbox;
    ASSERT_NE(CreateSvcNode("guarded", &inbox, Inbox::Receive), 0u);

    // The well-known SIDs of the local system and the Administrators group; S-1-5-4 below stands
    // for interactive users.
    std::set<std::string> expected = {CurrentUserSid(), "S-1-5-18", "S-1-5-32-544"};
    if (interactive) {
      expected.insert("S-1-5-4");
    }
    const std::string pipeName = ObjectNames::PipeName(nameSpace, "guarded");
    // READ_CONTROL is what reading the DACL takes. This open also connects as a client, so the
    // handle is closed as soon as the entries are copied.
    HANDLE pipe = CreateFileA(pipeName.c_str(), READ_CONTROL | FILE_WRITE_DATA, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const std::vector<Grant> pipeGrants = Grants(pipe);
    CloseHandle(pipe);
    EXPECT_EQ(Sids(pipeGrants), expected);

    const std::string mutexName = ObjectNames::MutexName(nameSpace, "guarded");
    HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, mutexName.c_str());
    ASSERT_NE(mutex, nullptr);
    const std::vector<Grant> mutexGrants = Grants(mutex);
    CloseHandle(mutex);
    EXPECT_EQ(Sids(mutexGrants), expected);

    // Interactive users may connect, but never add instances of the name.
    for (const auto& grant : pipeGrants) {
      if (grant.sid == "S-1-5-4") {
        // The generic rights are tested too because they map to specific ones: GENERIC_WRITE on a
        // file or pipe becomes 0x120116, which contains FILE_CREATE_PIPE_INSTANCE (0x4).
        EXPECT_EQ(grant.mask & (FILE_CREATE_PIPE_INSTANCE | GENERIC_ALL | GENERIC_WRITE), 0u);
        EXPECT_NE(grant.mask & FILE_WRITE_DATA, 0u);
      }
    }
    for (const auto& grant : mutexGrants) {
      if (grant.sid == "S-1-5-4") {
        // Compared for equality, so one right more, such as WRITE_DAC, fails the test.
        EXPECT_EQ(grant.mask, static_cast<ACCESS_MASK>(SYNCHRONIZE));
      }
    }
    DeleteSvcNode("guarded");
    TermApplication();
  }
  ASSERT_EQ(InitApplication(), 1);  // balanced by TearDown
}

// Wine's ntdll exports this function and the one of Windows does not.
bool RunningOnWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The test plays the server on one thread: the library connects to deliver the block, the server
// reads it, takes on the client's identity and asks its token how far that identity reaches.
TEST_F(IpcSecurityTest, ANodeCanIdentifyItsSendersButNotActAsThem) {
  if (RunningOnWine()) {
    GTEST_SKIP() << "Wine ignores the client's security quality of service";
  }
  const std::string nameSpace = UsePrivateNamespace();
  ASSERT_EQ(InitApplication(), 1);
  // A plain pipe server in the place of a node, to see how the library connects.
  const std::string pipeName = ObjectNames::PipeName(nameSpace, "listener");
  HANDLE server =
      CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 2, 4096, 65536, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  void* block = MakeBlock({KindRequest, 1, 0, "me", "listener", {}});
  ASSERT_NE(EnqueueMessage(block), 0);
  // The result is not checked because the library may have connected already, in which case the
  // call returns FALSE with ERROR_PIPE_CONNECTED.
  ConnectNamedPipe(server, nullptr);
  char buffer[256];
  DWORD bytes = 0;
  // Must come before the impersonation, which Windows refuses until data has been read from the
  // pipe.
  ASSERT_TRUE(ReadFile(server, buffer, sizeof buffer, &bytes, nullptr));
  ASSERT_TRUE(ImpersonateNamedPipeClient(server));
  HANDLE token = nullptr;
  // TRUE checks the access against the process's own token; an identification-level token could
  // not open anything itself.
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  // Starts at the highest level, so a query that fails cannot pass for the expected result.
  SECURITY_IMPERSONATION_LEVEL level = SecurityDelegation;
  DWORD size = 0;
  if (opened) {
    GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size);
    CloseHandle(token);
  }
  // Comes before the assertions, since a failed one returns at once and would leave the thread
  // with the client's identity.
  RevertToSelf();
  CloseHandle(server);
  ASSERT_TRUE(opened);
  EXPECT_EQ(level, SecurityIdentification);
}

}  // namespace
