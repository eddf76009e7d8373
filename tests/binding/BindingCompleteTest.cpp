// The binding over a test library that has all fifteen entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "BindingFixture.h"
#include "Command.h"
#include "ImportHook.h"
#include "MessageTestAllocator.h"
#include "ServiceNode.h"
#include "SvcReceive.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using BindingCompleteLibrary = BindingFixture;

// Sets the trace of loader calls beside the test library's own log: the first
// EnsureMessagingLibrary must do the whole binding, the second must find it done.
TEST_F(BindingCompleteLibrary, BindsOnceAndLaterCallsDoNothing) {
  // This mode shares no flag with the one expected during the load, so the checks can tell that
  // the mode was switched for the load and put back after it.
  const UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);

  ASSERT_EQ(EnsureMessagingLibrary(), 1);
  const HMODULE module = LoadedLibrary();
  ASSERT_NE(module, nullptr);
  const std::vector<LoaderCall> loads = trace.CallsOf("LoadLibraryA");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_STREQ(loads[0].argument.c_str(), "WKDIPC32.DLL");
  EXPECT_EQ(loads[0].errorMode, static_cast<UINT>(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS));
  EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
  EXPECT_EQ(LookupsIn(module), EntryNames());
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("attach", "InitApplication"));

  // Slot i must hold the address of entry name i, so two entries bound the wrong way round would
  // fail.
  const std::vector<uintptr_t> slots = Slots();
  for (size_t i = 0; i < EntryNames().size(); ++i) {
    EXPECT_EQ(slots[i],
              reinterpret_cast<uintptr_t>(GetProcAddress(module, EntryNames()[i].c_str())))
        << EntryNames()[i];
  }
  EXPECT_EQ(MessagingEntries.receiveCallback, &SvcReceive);

  // With the trace emptied, a second load or a repeated lookup would show up here.
  trace.Clear();
  EXPECT_EQ(EnsureMessagingLibrary(), 1);
  EXPECT_THAT(trace.Calls(), IsEmpty());
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("attach", "InitApplication"));

  // One release undoes the one load.
  EXPECT_EQ(UnbindMessagingLibrary(), 1);
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("attach", "InitApplication", "detach"));
  EXPECT_EQ(trace.CallsOf("FreeLibrary").size(), 1u);
  // Zero in all sixteen slots means that no address into the released module is left behind.
  EXPECT_EQ(Slots(), std::vector<uintptr_t>(16, 0));
  EXPECT_EQ(messagingLibrary, nullptr);
  // The error mode belongs to the whole process, so the next test would inherit a changed one.
  SetErrorMode(before);
}

// TermApplication must be logged before "detach", because the entry can only run while the library
// is still loaded.
TEST_F(BindingCompleteLibrary, ShutdownTerminatesAndNodeExistsBindsAgain) {
  ASSERT_EQ(EnsureMessagingLibrary(), 1);
  LibraryCallLog::Clear();

  EXPECT_EQ(ShutdownMessaging(), 1);
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("TermApplication", "detach"));
  int block = 0;
  // After the shutdown a forwarder gives 0 and leaves the log as it was: it does not bring the
  // library back. NodeExists below does, and binds from the start.
  EXPECT_EQ(CallEnqueueMessage(&block), 0);
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("TermApplication", "detach"));

  LibraryCallLog::Clear();
  EXPECT_EQ(ServiceNode::NodeExists("Peer"), 7);
  EXPECT_THAT(LibraryCallLog::Calls(),
              ElementsAre("attach", "InitApplication", "SvcNodeExists(Peer)"));
}

TEST_F(BindingCompleteLibrary, ForwardersCallTheirEntries) {
  ASSERT_EQ(EnsureMessagingLibrary(), 1);
  LibraryCallLog::Clear();

  CallSetGlobalTimeout(1234);
  CallSetLocalSysName(77);
  // The answer differs from the 77 just set, so it has to come from the library's entry and not
  // from a value kept on this side.
  EXPECT_EQ(CallLocalSysName(), 0x5153u);
  EXPECT_EQ(CallKDLocalUniqueID(), 0x1D1Du);
  const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(CallQueue32LocalMACAddr(), expected, sizeof(expected)), 0);
  int block = 0;
  EXPECT_EQ(CallEnqueueMessage(&block), 0);  // the test library refuses
  EXPECT_THAT(LibraryCallLog::Calls(),
              ElementsAre("SetGlobalTimeout(1234)", "SetLocalSysName(77)", "LocalSysName",
                          "KDLocalUniqueID", "Queue32LocalMACAddr", "EnqueueMessage"));
}

TEST_F(BindingCompleteLibrary, NodeRegistersAndSendTakesTheLibraryTimeout) {
  // Compared again after the block, when node and command are both destroyed, so a message block
  // left over from either send would be noticed.
  const uint32_t liveBefore = MessageTestAllocator::LiveBlocks();
  {
    ServiceNode node("Client", 0);
    ASSERT_EQ(node.IsRegistered(), 1);
    EXPECT_THAT(LibraryCallLog::Calls(),
                ElementsAre("attach", "InitApplication", "CreateSvcNode(Client)"));
    LibraryCallLog::Clear();

    Command command(0x5001);
    command.SetDestination("Peer");
    // SendAsync gives 1 although the library refuses the message; the refusal shows only in the
    // command's status.
    EXPECT_EQ(node.SendAsync(&command, 0, 0), 1);
    EXPECT_EQ(command.Timeout(), 4321u);
    EXPECT_EQ(command.Status(), StatusNotSent);  // refused, freed through the table
    EXPECT_STREQ(command.Source(), "Client");

    // The last argument picks the entry: 0 went through EnqueueMessage, 1 goes through
    // EnqueueMessage2. The first send offered 15000 and the command took over the answer 4321,
    // which is why the second offers 4321.
    EXPECT_EQ(node.SendAsync(&command, 0, 1), 1);
    EXPECT_THAT(LibraryCallLog::Calls(),
                ElementsAre("GetGlobalTimeout(Peer,15000)", "EnqueueMessage", "FreeMessage",
                            "GetGlobalTimeout(Peer,4321)", "EnqueueMessage2(1)", "FreeMessage"));
    // Cleared so that only what the destructors call is left for the check after the block.
    LibraryCallLog::Clear();
  }
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("DeleteSvcNode(Client)"));
  EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveBefore);
}

using BindingDynamicLibrary = BindingFixture;

// Follows the count through 1, 2, 1 and 0: a further Load only raises it, and the system's
// FreeLibrary is called just once, when it reaches 0.
TEST_F(BindingDynamicLibrary, CountsLoadsAndReleasesOnTheLast) {
  DynamicLibrary library("WKDIPC32.DLL");
  ASSERT_EQ(library.IsLoaded(), 1);
  EXPECT_EQ(library.OwnsModule(), 1);
  EXPECT_EQ(library.RefCount(), 1);
  EXPECT_NE(library.GetProc("InitApplication"), nullptr);
  EXPECT_EQ(library.GetProc("NoSuchEntry"), nullptr);

  EXPECT_EQ(library.Load(), 1);
  EXPECT_EQ(library.RefCount(), 2);
  EXPECT_EQ(trace.CallsOf("LoadLibraryA").size(), 1u);

  EXPECT_EQ(library.Release(), 1);
  EXPECT_EQ(library.IsLoaded(), 1);
  EXPECT_THAT(trace.CallsOf("FreeLibrary"), IsEmpty());

  EXPECT_EQ(library.Release(), 1);
  EXPECT_EQ(library.IsLoaded(), 0);
  // Ownership tells how the module was obtained, not whether it is loaded now, so it stays 1 after
  // the last release.
  EXPECT_EQ(library.OwnsModule(), 1);
  EXPECT_EQ(trace.CallsOf("FreeLibrary").size(), 1u);
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("attach", "detach"));

  // One release too many still gives 1 but must not reach FreeLibrary a second time.
  EXPECT_EQ(library.Release(), 1);
  EXPECT_EQ(library.GetProc("InitApplication"), nullptr);
  EXPECT_EQ(trace.CallsOf("FreeLibrary").size(), 1u);
}

// The count stands at 2, yet the system loaded the module once, so a single FreeLibrary balances
// it.
TEST_F(BindingDynamicLibrary, DestructorReleasesOnceWhateverTheCount) {
  {
    DynamicLibrary library("WKDIPC32.DLL");
    library.Load();
    ASSERT_EQ(library.RefCount(), 2);
  }
  EXPECT_EQ(trace.CallsOf("FreeLibrary").size(), 1u);
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("attach", "detach"));
}

TEST_F(BindingDynamicLibrary, NullNameStaysEmpty) {
  // The cast picks the constructor taking a file name; a bare nullptr would fit the one taking a
  // module handle as well.
  DynamicLibrary library(static_cast<const char*>(nullptr));
  EXPECT_EQ(library.IsLoaded(), 0);
  EXPECT_EQ(library.FileName(), nullptr);
  EXPECT_EQ(library.GetProc("InitApplication"), nullptr);
  EXPECT_EQ(library.Release(), 1);
  // Without a name Load fails before it reaches the system, as the empty trace shows.
  EXPECT_EQ(library.Load(), 0);
  EXPECT_THAT(trace.Calls(), IsEmpty());
}

// A handle passed in stays the caller's: the wrapper counts no loads, and neither its Release nor
// its destructor may free the module.
TEST_F(BindingDynamicLibrary, WrappedModuleIsNeverReleased) {
  const HMODULE module = LoadLibraryA("WKDIPC32.DLL");
  ASSERT_NE(module, nullptr);
  trace.Clear();
  {
    DynamicLibrary wrapped(module);
    EXPECT_EQ(wrapped.IsLoaded(), 1);
    EXPECT_EQ(wrapped.OwnsModule(), 0);
    EXPECT_EQ(wrapped.RefCount(), 0);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, sizeof(path));
    ASSERT_NE(wrapped.FileName(), nullptr);
    EXPECT_STREQ(wrapped.FileName(), path);
    EXPECT_NE(wrapped.GetProc("InitApplication"), nullptr);
    wrapped.Release();
  }
  EXPECT_THAT(trace.CallsOf("FreeLibrary"), IsEmpty());
  // The module is still found by name, so it is still loaded; the test then gives back its own
  // load.
  EXPECT_EQ(GetModuleHandleA("WKDIPC32.DLL"), module);
  FreeLibrary(module);
}

// A failed load must leave neither a count nor ownership, and the single LoadLibraryA call shows
// that it is not tried again.
TEST_F(BindingDynamicLibrary, MissingFileLoadsNothingAndRestoresTheErrorMode) {
  const UINT before = SetErrorMode(0);
  DynamicLibrary library("NOSUCHLIBRARY.DLL");
  EXPECT_EQ(library.IsLoaded(), 0);
  EXPECT_EQ(library.OwnsModule(), 0);
  EXPECT_EQ(library.RefCount(), 0);
  const std::vector<LoaderCall> loads = trace.CallsOf("LoadLibraryA");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].errorMode, static_cast<UINT>(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS));
  EXPECT_EQ(GetErrorMode(), 0u);
  SetErrorMode(before);
}

// RegisterServiceProcess is answered by a probe, so that the call shows
// whether or not the system has the function.
int lookupsOfRegister = 0;
std::vector<std::pair<DWORD, DWORD>> registerCalls;
// Must be set from the hook before another name is looked up, because the probe passes those
// lookups on through it.
FARPROC originalGetProcAddress = nullptr;

DWORD WINAPI RegisterServiceProcessProbe(DWORD processId, DWORD type) {
  registerCalls.emplace_back(processId, type);
  return 1;
}

FARPROC WINAPI ProbingGetProcAddress(HMODULE module, LPCSTR name) {
  // GetProcAddress also accepts an ordinal in place of a name. Ordinal 5 arrives as the pointer
  // value 5, whose upper bits are 0, and strcmp would read from that address; such lookups go
  // straight to the real function.
  if ((reinterpret_cast<ULONG_PTR>(name) >> 16) != 0 &&
      std::strcmp(name, "RegisterServiceProcess") == 0) {
    ++lookupsOfRegister;
    return AsProc(&RegisterServiceProcessProbe);
  }
  return FromProc<decltype(&GetProcAddress)>(originalGetProcAddress)(module, name);
}

// Two calls must lead to one lookup and one registration. The list holds a single pair, process id
// 0 and type 1, so a second registration would fail the match.
TEST(BindingServiceProcess, LooksUpAndCallsOnce) {
  ImportHook hook("KERNEL32.dll", "GetProcAddress", AsProc(&ProbingGetProcAddress));
  ASSERT_EQ(hook.IsInstalled(), 1);
  originalGetProcAddress = hook.Original();

  RegisterAsServiceProcess();
  RegisterAsServiceProcess();
  EXPECT_EQ(lookupsOfRegister, 1);
  EXPECT_THAT(registerCalls, ElementsAre(std::make_pair(DWORD{0}, DWORD{1})));
}

}  // namespace
