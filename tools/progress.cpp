#include "progress.hpp"

#include <cstdio>
#include <ostream>
#include <utility>

namespace kestrav::cli {
namespace {

// A terminal line is rewritten this often; a written line comes once a second.
constexpr std::chrono::milliseconds terminal_period{250};
constexpr std::chrono::milliseconds line_period{1000};

}  // namespace

Progress::Progress(std::string tool, std::ostream& err, std::uint64_t total_bytes, ProgressSettings settings)
    : m_tool(std::move(tool)), m_err(err), m_total(total_bytes), m_settings(std::move(settings)) {
  m_start = m_settings.now();
  m_next = m_start + m_settings.delay;
}

void Progress::check() {
  m_since_check = 0;
  const auto now = m_settings.now();
  if (now < m_next) return;
  if (m_settings.terminal) {
    // Carriage return, the line, then erase what a longer earlier line left.
    m_err << '\r' << text(now) << "\x1b[K" << std::flush;
    m_next = now + terminal_period;
  } else {
    m_err << text(now) << '\n' << std::flush;
    m_next = now + line_period;
  }
  m_shown = true;
}

void Progress::finish() {
  if (m_shown && m_settings.terminal) m_err << "\r\x1b[K" << std::flush;
  m_shown = false;
}

std::string Progress::text(ProgressSettings::Clock::time_point now) const {
  constexpr double mb = 1e6;
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  char line[160];
  if (m_total > 0) {
    std::snprintf(line, sizeof line, "%s: %.1f of %.1f MB read (%.0f %%), %llu lines, %.0f s", m_tool.c_str(),
                  static_cast<double>(m_bytes) / mb, static_cast<double>(m_total) / mb,
                  100.0 * static_cast<double>(m_bytes) / static_cast<double>(m_total),
                  static_cast<unsigned long long>(m_lines), seconds);
  } else {
    std::snprintf(line, sizeof line, "%s: %.1f MB read, %llu lines, %.0f s", m_tool.c_str(),
                  static_cast<double>(m_bytes) / mb, static_cast<unsigned long long>(m_lines), seconds);
  }
  return line;
}

}  // namespace kestrav::cli
