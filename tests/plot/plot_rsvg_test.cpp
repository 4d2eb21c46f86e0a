// The documents through a real SVG renderer: librsvg's rsvg-convert draws each golden and a plot of every
// type at a few sizes to PNG, and the PNG's header gives back the asked size. A document librsvg cannot
// parse (a stray '&', a bad number) fails here, not in a user's image viewer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plot/plot.hpp"

namespace kestrav::plot {
namespace {

namespace fs = std::filesystem;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The width and height of a PNG's IHDR chunk, which must come first: the 8-byte signature, the chunk's
// length (13) and type, then width and height as 4-byte big-endian numbers.
std::optional<Size> png_size(const std::string& bytes) {
  constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 24 || bytes.compare(0, signature.size(), signature) != 0) return std::nullopt;
  if (big_endian(bytes, 8) != 13 || bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
  return Size{big_endian(bytes, 16), big_endian(bytes, 20)};
}

std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class RsvgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("kestrav-plot-rsvg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The size of the PNG rsvg-convert draws from `svg` at its own size; nothing when it refuses.
  std::optional<Size> drawn_size(const fs::path& svg) {
    const fs::path png = m_dir / (svg.stem().string() + ".png");
    const std::string command = std::string("'" KESTRAV_RSVG_CONVERT "' '") + svg.string() + "' -o '" +
                                png.string() + "' 2>'" + (m_dir / "err").string() + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "rsvg-convert: " << read_bytes(m_dir / "err");
      return std::nullopt;
    }
    return png_size(read_bytes(png));
  }

  fs::path m_dir;
};

TEST_F(RsvgTest, TheGoldensDrawAtTheirSize) {
  for (const char* name :
       {"plot_1khz_stall.interval.svg", "plot_clipped_127.xcount.svg", "plot_xy_square.xy.svg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(drawn_size(fs::path(KESTRAV_GOLDEN_DIR) / name), (Size{960, 540}));
  }
}

TEST_F(RsvgTest, EveryTypeDrawsAtTheAskedSize) {
  std::vector<PlotReport> reports;
  for (int i = 0; i < 2500; ++i) {
    reports.push_back({i * 1000 + (i % 5 == 0 ? 300 : 0), (i / 50) % 2 ? -7 : 9, i % 3 - 1, i % 400 != 7});
  }
  const std::vector<PlotMark> marks = {
      {50'000, MarkKind::press, 0, 0}, {90'000, MarkKind::release, 0, 0}, {1'200'000, MarkKind::wheel, 0, 1}};
  PlotInput input;
  input.reports = reports;
  input.marks = marks;
  input.session_cpi = 1600;
  input.lost_reports = 12;
  struct Case {
    std::string type;
    int width, height;
    PlotStyle style;
  };
  const std::vector<Case> cases = {
      {"interval", 960, 540, PlotStyle::lines},  {"frequency", 120, 120, PlotStyle::dots},
      {"xcount", 1920, 1080, PlotStyle::stems},  {"ycount", 333, 777, PlotStyle::lines},
      {"xycount", 640, 360, PlotStyle::dots},    {"xvelocity", 800, 200, PlotStyle::lines},
      {"yvelocity", 200, 800, PlotStyle::stems}, {"xyvelocity", 1280, 720, PlotStyle::lines},
      {"xy", 500, 500, PlotStyle::lines},        {"xy", 2000, 300, PlotStyle::dots},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    PlotOptions options;
    options.type = *parse_plot_type(c.type);
    options.style = c.style;
    options.width = c.width;
    options.height = c.height;
    options.average_ms = 8;
    const Result<std::string> svg = render_plot(input, options);
    ASSERT_TRUE(svg.ok()) << svg.error();
    const fs::path file =
        m_dir / (c.type + "-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".svg");
    std::ofstream(file, std::ios::binary) << svg.value();
    EXPECT_EQ(drawn_size(file),
              (Size{static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height)}));
  }
}

}  // namespace
}  // namespace kestrav::plot
