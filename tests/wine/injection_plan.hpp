// What the injector sends with SendInput, shared by the injector (which sends it) and the tests that run it
// (run_injector; the capture-thread test derives the expected store contents from it). One INPUT per hook
// event.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrav::wine_test {

struct Plan {
  std::vector<INPUT> inputs;
  unsigned rate = 0;  // events per second; 0 sends them all in one SendInput call
};

inline INPUT mouse_input(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = data;
  input.mi.dwFlags = flags;
  return input;
}

// Relative moves whose running sum stays within ±6 pixels of the start, so no screen edge clips them.
inline std::vector<INPUT> wobble(std::size_t count) {
  static constexpr LONG steps[][2] = {{3, 1}, {2, -2}, {-1, 3}, {-4, -1}, {1, 2}, {-1, -3}};
  std::vector<INPUT> inputs;
  for (std::size_t i = 0; i < count; ++i) {
    inputs.push_back(mouse_input(MOUSEEVENTF_MOVE, steps[i % 6][0], steps[i % 6][1]));
  }
  return inputs;
}

inline Plan plan_named(std::string_view name) {
  Plan plan;
  if (name == "moves-1000") {
    plan.inputs = wobble(500);
    plan.rate = 1000;
  } else if (name == "moves-2000") {
    plan.inputs = wobble(1000);
    plan.rate = 2000;
  } else if (name == "wheels") {
    const auto notch = static_cast<DWORD>(WHEEL_DELTA);
    const auto back = static_cast<DWORD>(-WHEEL_DELTA);
    plan.inputs = {
        mouse_input(MOUSEEVENTF_WHEEL, 0, 0, notch),     mouse_input(MOUSEEVENTF_WHEEL, 0, 0, notch),
        mouse_input(MOUSEEVENTF_WHEEL, 0, 0, 3 * notch), mouse_input(MOUSEEVENTF_WHEEL, 0, 0, back),
        mouse_input(MOUSEEVENTF_HWHEEL, 0, 0, notch),    mouse_input(MOUSEEVENTF_HWHEEL, 0, 0, back),
        mouse_input(MOUSEEVENTF_HWHEEL, 0, 0, 2 * back), mouse_input(MOUSEEVENTF_MOVE, 1, 0)};
  } else if (name == "buttons") {
    plan.inputs = {mouse_input(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON1),
                   mouse_input(MOUSEEVENTF_MOVE, 2, 1),
                   mouse_input(MOUSEEVENTF_XUP, 0, 0, XBUTTON1),
                   mouse_input(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON2),
                   mouse_input(MOUSEEVENTF_XUP, 0, 0, XBUTTON2),
                   mouse_input(MOUSEEVENTF_LEFTDOWN),
                   mouse_input(MOUSEEVENTF_RIGHTDOWN),
                   mouse_input(MOUSEEVENTF_MOVE, -1, -1),
                   mouse_input(MOUSEEVENTF_RIGHTUP),
                   mouse_input(MOUSEEVENTF_LEFTUP),
                   mouse_input(MOUSEEVENTF_MIDDLEDOWN),
                   mouse_input(MOUSEEVENTF_MIDDLEUP)};
  }
  return plan;
}

inline std::wstring injector_path() {
  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"kestrav_injector.exe";
}

// Runs the injector with one plan and waits for it; its exit code (or -1 when it could not run).
inline int run_injector(const std::string& plan) {
  std::wstring command = L"\"" + injector_path() + L"\" " + std::wstring(plan.begin(), plan.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace kestrav::wine_test
