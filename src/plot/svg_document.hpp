// An SVG document as the renderer writes it: numbers without a locale, escaped character data, coordinates
// at a tenth of a px, and the few elements a plot is made of.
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

// Coordinates at a tenth of a px: finer than any screen, and short.
void coordinate(std::string& out, double value);
// A path command and its point: "M12.5,30".
void point(std::string& out, char command, double x, double y);
// A grid or edge line on the pixel grid: half a px off a whole one, so one px wide is one px sharp.
double crisp(double value);

// One SVG document written front to back into one string.
class SvgDocument {
 public:
  // The root element at `width` × `height` px, with the text's font and `background` filling it.
  SvgDocument(int width, int height, double font_size, std::string_view background);

  // A text at (x, y) with `anchor` start, middle or end; `size` 0: the document's font size.
  void text(double x, double y, std::string_view anchor, std::string_view fill, std::string_view content,
            double size = 0.0);
  void rect(double x, double y, double w, double h, std::string_view fill, std::string_view stroke = {},
            std::string_view extra = {});
  // A path of stroked lines, nothing for an empty `d`; `extra` holds further attributes
  // (" stroke-linecap=...").
  void path(const std::string& d, std::string_view stroke, double width, std::string_view extra = {});
  void raw(std::string_view text) { m_out += text; }
  // The document, closed.
  std::string finish() &&;

 private:
  std::string m_out;
  double m_font_size;
};

}  // namespace kestrav::plot
