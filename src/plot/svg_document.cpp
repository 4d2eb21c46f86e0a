#include "plot/svg_document.hpp"

#include <charconv>
#include <cmath>

namespace kestrav::plot {

void append_number(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) value = 0.0;
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (error != std::errc{}) {
    // Only a magnitude past 10^60 does not fit; nothing the renderer draws is that large.
    out += '0';
    return;
  }
  std::string_view digits(text, static_cast<std::size_t>(end - text));
  if (digits.find('.') != std::string_view::npos) {
    while (digits.back() == '0') digits.remove_suffix(1);
    if (digits.back() == '.') digits.remove_suffix(1);
  }
  if (digits == "-0") digits = "0";
  out += digits;
}

std::string number_text(double value, int decimals) {
  std::string text;
  append_number(text, value, decimals);
  return text;
}

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
  }
}

void coordinate(std::string& out, double value) {
  append_number(out, value, 1);
}

void point(std::string& out, char command, double x, double y) {
  out += command;
  coordinate(out, x);
  out += ',';
  coordinate(out, y);
}

double crisp(double value) {
  return std::floor(value) + 0.5;
}

SvgDocument::SvgDocument(int width, int height, double font_size, std::string_view background)
    : m_font_size(font_size) {
  m_out.reserve(16 * 1024);
  m_out += R"(<svg xmlns="http://www.w3.org/2000/svg" width=")";
  m_out += std::to_string(width);
  m_out += R"(" height=")";
  m_out += std::to_string(height);
  m_out += R"(" viewBox="0 0 )";
  m_out += std::to_string(width);
  m_out += ' ';
  m_out += std::to_string(height);
  m_out += R"(" font-family="'Segoe UI','DejaVu Sans',Arial,sans-serif" font-size=")";
  append_number(m_out, font_size, 0);
  m_out += "\">\n";
  m_out += R"(<rect width="100%" height="100%" fill=")";
  m_out += background;
  m_out += "\"/>\n";
}

void SvgDocument::text(double x, double y, std::string_view anchor, std::string_view fill,
                       std::string_view content, double size) {
  m_out += "<text x=\"";
  coordinate(m_out, x);
  m_out += "\" y=\"";
  coordinate(m_out, y);
  if (anchor != "start") {
    m_out += "\" text-anchor=\"";
    m_out += anchor;
  }
  if (size != 0.0 && size != m_font_size) {
    m_out += "\" font-size=\"";
    append_number(m_out, size, 1);
  }
  m_out += "\" fill=\"";
  m_out += fill;
  m_out += "\">";
  append_escaped(m_out, content);
  m_out += "</text>\n";
}

void SvgDocument::rect(double x, double y, double w, double h, std::string_view fill, std::string_view stroke,
                       std::string_view extra) {
  m_out += "<rect x=\"";
  coordinate(m_out, x);
  m_out += "\" y=\"";
  coordinate(m_out, y);
  m_out += "\" width=\"";
  coordinate(m_out, w);
  m_out += "\" height=\"";
  coordinate(m_out, h);
  m_out += "\" fill=\"";
  m_out += fill;
  if (!stroke.empty()) {
    m_out += "\" stroke=\"";
    m_out += stroke;
  }
  m_out += '"';
  m_out += extra;
  m_out += "/>\n";
}

void SvgDocument::path(const std::string& d, std::string_view stroke, double width, std::string_view extra) {
  if (d.empty()) return;
  m_out += "<path d=\"";
  m_out += d;
  m_out += "\" fill=\"none\" stroke=\"";
  m_out += stroke;
  m_out += "\" stroke-width=\"";
  append_number(m_out, width, 2);
  m_out += '"';
  m_out += extra;
  m_out += "/>\n";
}

std::string SvgDocument::finish() && {
  m_out += "</svg>\n";
  return std::move(m_out);
}

}  // namespace kestrav::plot
