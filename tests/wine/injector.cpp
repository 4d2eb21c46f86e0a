// Sends one named plan of mouse input with SendInput, paced at the plan's rate by the performance counter.
// Usage: kestrav_injector PLAN. Exit code 0 when every event was accepted.
#include <windows.h>

#include <cstdio>

#include "injection_plan.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kestrav_injector PLAN\n", stderr);
    return 2;
  }
  kestrav::wine_test::Plan plan = kestrav::wine_test::plan_named(argv[1]);
  if (plan.inputs.empty()) {
    std::fprintf(stderr, "kestrav_injector: unknown plan '%s'\n", argv[1]);
    return 2;
  }
  if (plan.rate == 0) {
    const UINT sent = SendInput(static_cast<UINT>(plan.inputs.size()), plan.inputs.data(), sizeof(INPUT));
    return sent == plan.inputs.size() ? 0 : 1;
  }
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    // Event i leaves at start + i / rate seconds.
    const LONGLONG due = start.QuadPart + static_cast<LONGLONG>(i) * frequency.QuadPart / plan.rate;
    LARGE_INTEGER now;
    do {
      QueryPerformanceCounter(&now);
    } while (now.QuadPart < due);
    if (SendInput(1, &plan.inputs[i], sizeof(INPUT)) != 1) return 1;
  }
  return 0;
}
