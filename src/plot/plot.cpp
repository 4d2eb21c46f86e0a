#include "plot/plot.hpp"

#include <array>

namespace kestrav::plot {

namespace {

struct TypeName {
  PlotType type;
  std::string_view name;
};
constexpr std::array<TypeName, 9> type_names = {{
    {PlotType::interval, "interval"},
    {PlotType::frequency, "frequency"},
    {PlotType::xcount, "xcount"},
    {PlotType::ycount, "ycount"},
    {PlotType::xycount, "xycount"},
    {PlotType::xvelocity, "xvelocity"},
    {PlotType::yvelocity, "yvelocity"},
    {PlotType::xyvelocity, "xyvelocity"},
    {PlotType::xy, "xy"},
}};

struct StyleName {
  PlotStyle style;
  std::string_view name;
};
constexpr std::array<StyleName, 3> style_names = {{
    {PlotStyle::lines, "lines"},
    {PlotStyle::stems, "stems"},
    {PlotStyle::dots, "dots"},
}};

}  // namespace

std::optional<PlotType> parse_plot_type(std::string_view name) noexcept {
  for (const TypeName& row : type_names) {
    if (row.name == name) return row.type;
  }
  return std::nullopt;
}

std::string_view plot_type_name(PlotType type) noexcept {
  for (const TypeName& row : type_names) {
    if (row.type == type) return row.name;
  }
  return "interval";
}

std::optional<PlotStyle> parse_plot_style(std::string_view name) noexcept {
  for (const StyleName& row : style_names) {
    if (row.name == name) return row.style;
  }
  return std::nullopt;
}

std::string_view plot_style_name(PlotStyle style) noexcept {
  for (const StyleName& row : style_names) {
    if (row.style == style) return row.name;
  }
  return "lines";
}

bool needs_cpi(PlotType type) noexcept {
  return type == PlotType::xvelocity || type == PlotType::yvelocity || type == PlotType::xyvelocity;
}

// Placeholder drawing: the real renderer replaces this.
Result<std::string> render_plot(const PlotInput& input, const PlotOptions& options) {
  if (options.width < min_plot_size || options.width > max_plot_size || options.height < min_plot_size ||
      options.height > max_plot_size) {
    return Error{"plot size out of bounds"};
  }
  if (needs_cpi(options.type) && !options.cpi && !input.session_cpi) {
    return Error{"a velocity plot needs a CPI: give --cpi or record with the mouse's DPI known"};
  }
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + std::to_string(options.width) +
                    R"(" height=")" + std::to_string(options.height) + R"("><text x="10" y="20">)" +
                    std::string(plot_type_name(options.type)) + " " + std::to_string(input.reports.size()) +
                    "</text></svg>\n";
  return svg;
}

}  // namespace kestrav::plot
