// Text of an SVG document: numbers without a locale and escaped character data.
#pragma once

#include <string>
#include <string_view>

namespace kestrav::plot {

// `value` rounded to `decimals` places, trailing zeros and a trailing point dropped, "-0" as "0"
// (std::to_chars: the same bytes whatever the locale).
void append_number(std::string& out, double value, int decimals);
std::string number_text(double value, int decimals);

// `text` as character data or an attribute value: & < > " ' as references, and every byte outside printable
// ASCII as '?', so the document is ASCII whatever it is given.
void append_escaped(std::string& out, std::string_view text);

}  // namespace kestrav::plot
