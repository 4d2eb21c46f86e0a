// kestrav-cli export and import: a recorded session to MouseTester's log or to a plain CSV, and a
// MouseTester log to a session. Apart from their command lines so tests drive them with streams.
#pragma once

#include <iosfwd>
#include <string_view>

namespace kestrav::cli {

class Progress;

enum class ExportFormat { mousetester, csv };

// Writes the session read from `in` to `out` in `format`. Returns 0, or 2 after writing
// "export: line N: <what is wrong>" or "export: cannot read INPUT_NAME: <reason>" to `err`. The MouseTester
// form is written whole at the end (its CPI line comes from the last reading, its times count from the
// earliest report), so nothing reaches `out` on an error; the plain CSV streams. A last line cut off is left
// out with a warning on `err`.
int run_export(std::istream& in, std::ostream& out, std::ostream& err, ExportFormat format,
               Progress* progress = nullptr, std::string_view input_name = "the input");

// Writes the MouseTester log read from `in` to `out` as a session. Returns 0, or 2 after writing
// "import: line N: <what is wrong>" or "import: cannot read INPUT_NAME: <reason>" to `err`; the lines of the
// rows before a bad row stay written, nothing is written for a file whose first three lines are not a
// log's. A last row cut off is left out with a warning on `err`. `tool` names the tool in those lines (plot
// reads a log through this too).
int run_import(std::istream& in, std::ostream& out, std::ostream& err, Progress* progress = nullptr,
               std::string_view input_name = "the input", std::string_view tool = "import");

}  // namespace kestrav::cli
