/*
 * Tests scan_input_holders on a made-up /proc tree. FakeProc builds pid directories whose fd/
 * entries are symlinks to chosen paths. The scan is expected to return each process holding an
 * input node or /dev/uinput, with its comm name and only those targets, and grab_reason is then
 * run on its result. The last two tests scan a missing root and the real proc tree.
 */
#include "usb_link/linux_proc_holders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrav::usb_link {
namespace {

namespace fs = std::filesystem;

// A made-up /proc in a temporary directory: numeric directories with fd/ links and a comm file.
class FakeProc {
 public:
  // The directory is named by this process's pid so that concurrent test runs do not share it. Any
  // leftover from an earlier run is removed first.
  FakeProc() : m_root(fs::temp_directory_path() / ("kestrav-proc-" + std::to_string(::getpid()))) {
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  ~FakeProc() { fs::remove_all(m_root); }
  FakeProc(const FakeProc&) = delete;
  FakeProc& operator=(const FakeProc&) = delete;

  // Each target becomes a symlink fd/0, fd/1 and so on pointing at it; the targets need not exist.
  // A null comm leaves the comm file out.
  void process(const std::string& pid, const char* comm, const std::vector<std::string>& targets) {
    const fs::path dir = m_root / pid;
    fs::create_directories(dir / "fd");
    if (comm != nullptr) std::ofstream(dir / "comm") << comm << '\n';
    for (std::size_t i = 0; i < targets.size(); ++i) {
      fs::create_symlink(targets[i], dir / "fd" / std::to_string(i));
    }
  }
  std::string root() const { return m_root.string(); }
  fs::path path() const { return m_root; }

 private:
  fs::path m_root;
};

TEST(ProcHolders, FindsProcessesHoldingInputFiles) {
  FakeProc proc;
  proc.process("812", "input-remapper", {"/dev/input/event5", "/dev/uinput", "/tmp/log", "socket:[1234]"});
  proc.process("400", "Xorg", {"/dev/input/event3", "/dev/dri/card0"});
  proc.process("33", "bash", {"/dev/pts/0"});
  proc.process("9", nullptr, {"/dev/uinput"});
  fs::create_directories(proc.path() / "self");    // not a pid
  fs::create_directories(proc.path() / "1200");    // fd/ unreadable or gone: passed over
  std::ofstream(proc.path() / "uptime") << "1.0\n";  // files beside the pids

  std::vector<ProcessHolding> found = scan_input_holders(proc.root());
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  // Only pids 9, 400 and 812 qualify, since bash holds only a pty. /tmp/log, the socket and
  // /dev/dri/card0 must be dropped from the target lists. The scan's order is not relied on, hence
  // the sort.
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(found[0].pid, 9);
  // A process without a comm file is kept with an empty name. The newline written after each comm
  // is not part of the name.
  EXPECT_EQ(found[0].name, "");
  EXPECT_EQ(found[0].targets, std::vector<std::string>{"/dev/uinput"});
  EXPECT_EQ(found[1].pid, 400);
  EXPECT_EQ(found[1].name, "Xorg");
  EXPECT_EQ(found[1].targets, std::vector<std::string>{"/dev/input/event3"});
  EXPECT_EQ(found[2].pid, 812);
  EXPECT_EQ(found[2].name, "input-remapper");
  std::vector<std::string> targets = found[2].targets;
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"/dev/input/event5", "/dev/uinput"}));

  // Pid 812 holds both event5 and uinput, so event5 gets a reason. event3's only holder, Xorg, has
  // no uinput.
  EXPECT_TRUE(grab_reason("/dev/input/event5", found));
  EXPECT_FALSE(grab_reason("/dev/input/event3", found));
}

TEST(ProcHolders, MissingRootIsNoProcess) {
  // A root that does not exist must give an empty list rather than an error.
  EXPECT_TRUE(scan_input_holders("/nonexistent/kestrav-proc").empty());
}

TEST(ProcHolders, TheRealProcOfThisTest) {
  // This process holds nothing under /dev/input; the scan must still run over the real tree.
  for (const ProcessHolding& holding : scan_input_holders(proc_root)) {
    // The scan must run over the live tree without failing, and must not report this process.
    EXPECT_NE(holding.pid, ::getpid());
  }
}

}  // namespace
}  // namespace kestrav::usb_link
