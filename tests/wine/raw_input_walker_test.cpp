// The batched-record walker and the raw input registration fallback, with built buffers and a stand-in
// for RegisterRawInputDevices.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "raw_input/capture_thread.hpp"
#include "raw_input/win32_raw_input.hpp"

namespace kestrav::win32 {
namespace {

// A batch as GetRawInputBuffer lays it out: each record's declared size, then padding to 8 bytes.
class Batch {
 public:
  // Appends a record whose header declares `declared_size` and which occupies `stored_size` bytes
  // (normally the same); a mouse record carries `wheel` in usButtonData.
  Batch& add(DWORD type, DWORD declared_size, std::size_t stored_size, std::uint16_t flags = 0,
             std::int16_t data = 0) {
    const std::size_t at = m_bytes.size();
    m_bytes.resize(at + stored_size, std::byte{0xCD});
    RAWINPUTHEADER header{};
    header.dwType = type;
    header.dwSize = declared_size;
    std::memcpy(m_bytes.data() + at, &header, std::min(sizeof(header), stored_size));
    if (type == RIM_TYPEMOUSE && stored_size >= raw_mouse_record_size) {
      RAWMOUSE mouse{};
      mouse.usButtonFlags = flags;
      mouse.usButtonData = static_cast<USHORT>(data);
      mouse.lLastX = 1;
      std::memcpy(m_bytes.data() + at + sizeof(header), &mouse, sizeof(mouse));
    }
    return *this;
  }
  Batch& mouse(std::int16_t data) { return add(RIM_TYPEMOUSE, 48, 48, RI_MOUSE_WHEEL, data); }
  Batch& pad_to_8() {
    m_bytes.resize((m_bytes.size() + 7) & ~std::size_t{7}, std::byte{0xCD});
    return *this;
  }
  const std::byte* data() const { return m_bytes.data(); }
  std::size_t size() const { return m_bytes.size(); }

 private:
  std::vector<std::byte> m_bytes;
};

std::vector<std::string> walk(const Batch& batch, std::size_t count) {
  std::vector<std::string> seen;
  walk_raw_records(batch.data(), batch.size(), count, [&](const RawRecord& record) {
    std::string text =
        record.header.dwType == RIM_TYPEMOUSE ? "mouse" : "type" + std::to_string(record.header.dwType);
    if (record.has_mouse) text += ":" + std::to_string(static_cast<std::int16_t>(record.mouse.usButtonData));
    seen.push_back(text);
  });
  return seen;
}

TEST(RawRecordWalker, StepsBySizeRoundedUpToEightBytes) {
  struct Case {
    const char* name;
    Batch batch;
    std::size_t count;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"three mouse records 48 bytes apart",
       Batch().mouse(120).mouse(-120).mouse(240),
       3,
       {"mouse:120", "mouse:-120", "mouse:240"}},
      {"a keyboard record of 40 bytes between mice",
       Batch().mouse(120).add(RIM_TYPEKEYBOARD, 40, 40).mouse(-240),
       3,
       {"mouse:120", "type1", "mouse:-240"}},
      // A HID record of 37 bytes is followed by 3 padding bytes; a fixed 48-byte step would land inside it.
      {"an odd-sized HID record padded to 40",
       Batch().add(RIM_TYPEHID, 37, 37).pad_to_8().mouse(360),
       2,
       {"type2", "mouse:360"}},
      {"count smaller than the records present",
       Batch().mouse(1).mouse(2).mouse(3),
       2,
       {"mouse:1", "mouse:2"}},
      {"count larger than the records present", Batch().mouse(1), 5, {"mouse:1"}},
      {"empty batch", Batch(), 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk(c.batch, c.count), c.expected);
  }
}

TEST(RawRecordWalker, StopsAtRecordsWithImpossibleSizes) {
  struct Case {
    const char* name;
    Batch batch;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // dwSize 0 would otherwise make the walk visit the same record forever.
      {"size zero", Batch().mouse(120).add(RIM_TYPEMOUSE, 0, 48).mouse(240), {"mouse:120"}},
      {"size below the header", Batch().add(RIM_TYPEMOUSE, 23, 48).mouse(240), {}},
      {"size past the end of the data", Batch().mouse(120).add(RIM_TYPEMOUSE, 4096, 48), {"mouse:120"}},
      {"data ends inside a header", Batch().mouse(120).add(RIM_TYPEMOUSE, 48, 10), {"mouse:120"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk(c.batch, 10), c.expected);
  }
}

TEST(RawRecordWalker, MouseRecordTooShortForRawMouseIsNotReadAsOne) {
  // A record that claims to be a mouse but stops after its header: visited, but no RAWMOUSE is read.
  Batch batch;
  batch.add(RIM_TYPEMOUSE, 32, 32).mouse(120);
  EXPECT_EQ(walk(batch, 2), (std::vector<std::string>{"mouse", "mouse:120"}));
}

TEST(RawRecordWalker, NextOffsetMatchesTheSystemsAlignment) {
  EXPECT_EQ(next_raw_record_offset(0, 48), 48u);
  EXPECT_EQ(next_raw_record_offset(48, 41), 96u);
  EXPECT_EQ(next_raw_record_offset(96, 40), 136u);
  EXPECT_EQ(next_raw_record_offset(0, 1), 8u);
}

// Stand-ins for RegisterRawInputDevices: the calls are recorded and answered from a script.
struct RegistrationCall {
  USHORT usage_page;
  USHORT usage;
  DWORD flags;
  HWND target;
  UINT count;
  UINT size;
};
std::vector<RegistrationCall> g_calls;
std::vector<BOOL> g_answers;

BOOL WINAPI scripted_register(PCRAWINPUTDEVICE devices, UINT count, UINT size) {
  g_calls.push_back(
      {devices->usUsagePage, devices->usUsage, devices->dwFlags, devices->hwndTarget, count, size});
  const BOOL answer = g_calls.size() <= g_answers.size() ? g_answers[g_calls.size() - 1] : FALSE;
  return answer;
}

TEST(RegisterRawMouse, FallsBackToInputSinkAloneWhenTheFirstFlagsAreRefused) {
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  struct Case {
    const char* name;
    std::vector<BOOL> answers;
    bool expected_result;
    std::vector<DWORD> expected_flags;
  };
  const std::vector<Case> cases = {
      {"first registration accepted", {TRUE}, true, {0x8100}},
      {"first refused, fallback accepted", {FALSE, TRUE}, true, {0x8100, 0x0100}},
      {"both refused", {FALSE, FALSE}, false, {0x8100, 0x0100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    g_answers = c.answers;
    EXPECT_EQ(register_raw_mouse(window, scripted_register), c.expected_result);
    ASSERT_EQ(g_calls.size(), c.expected_flags.size());
    for (std::size_t i = 0; i < g_calls.size(); ++i) {
      EXPECT_EQ(g_calls[i].flags, c.expected_flags[i]);
      EXPECT_EQ(g_calls[i].usage_page, 0x01);
      EXPECT_EQ(g_calls[i].usage, 0x02);
      EXPECT_EQ(g_calls[i].target, window);
      EXPECT_EQ(g_calls[i].count, 1u);
      EXPECT_EQ(g_calls[i].size, sizeof(RAWINPUTDEVICE));
    }
  }
}

TEST(RegisterRawMouse, TheRealCallAcceptsTheFirstFlagsUnderThisSystem) {
  // NOTE: Wine accepts 0x8100, so the fallback above is reached only through the stand-in.
  const HWND window = CreateWindowExW(0, L"STATIC", L"raw input target", 0, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(register_raw_mouse(window));
  DestroyWindow(window);
}

HANDLE WINAPI refuse_thread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST(StartCapture, AThreadThatCannotStartIsReportedWithTheSystemsText) {
  auto store = std::make_shared<CaptureState>(CaptureClock::now());
  const Result<std::unique_ptr<Worker>> started = start_capture_with(store, refuse_thread);
  ASSERT_FALSE(started.ok());
  const std::string prefix = "failed to spawn capture thread: ";
  EXPECT_EQ(started.error().rfind(prefix, 0), 0u) << started.error();
  EXPECT_NE(started.error().find("(os error 8)"), std::string::npos) << started.error();
  EXPECT_GT(started.error().size(), prefix.size() + std::string("(os error 8)").size())
      << "the system's own words";
  // The hook pointer is stored before the thread is asked for, and stays.
  EXPECT_EQ(hook_capture_state.load(), store.get());
}

}  // namespace
}  // namespace kestrav::win32
