// The snapshot writer against two general JSON libraries on the same reading: nlohmann::ordered_json
// (build a document, dump it) and RapidJSON's Writer (streaming SAX writer, the fastest common choice).
// Each writes the identical text; the benchmark checks that before timing.
#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <nlohmann/json.hpp>
#include <string>

#include "lib/snapshot_json.hpp"

namespace kestrav {
namespace {

CaptureReading sample_reading(std::size_t points) {
  CaptureReading r;
  for (std::size_t i = 0; i < points; ++i) {
    const auto v = static_cast<std::int32_t>(i);
    r.points.push_back({3, -1, 812 + v, 440 - v % 700, {.left = i % 3 == 0, .right = i % 5 == 0}});
  }
  r.polling_rate = 1000;
  r.observed_rate = 998;
  r.stability = 99.8;
  r.active = true;
  r.metrics.buttons = {.right = true};
  r.metrics.button_counts = {4, 4, 0, 0, 2, 1, 0, 0, 0, 0};
  r.metrics.position = {812, 440};
  r.metrics.max_x = 1910;
  r.metrics.max_y = 1062;
  r.metrics.wheel_delta = -3;
  r.metrics.wheel_up_count = 5;
  r.metrics.wheel_down_count = 8;
  r.clear_signal = 2;
  return r;
}

constexpr SnapshotWindow window{320, 157, 1.25};

std::string with_nlohmann(const CaptureReading& r) {
  using J = nlohmann::ordered_json;
  const auto buttons = [](const ButtonStates& b) {
    return J{{"left", b.left}, {"middle", b.middle}, {"right", b.right}, {"x1", b.x1}, {"x2", b.x2}};
  };
  J points = J::array();
  for (const CapturePoint& p : r.points) {
    points.push_back(J{{"dx", p.dx},
                       {"dy", p.dy},
                       {"screen_x", p.screen_x},
                       {"screen_y", p.screen_y},
                       {"buttons", buttons(p.buttons)}});
  }
  const CaptureMetrics& m = r.metrics;
  const ButtonCounts& c = m.button_counts;
  J doc = {{"points", std::move(points)},
           {"polling_rate", r.polling_rate},
           {"observed_rate", r.observed_rate},
           {"stability", r.stability},
           {"active", r.active},
           {"window_x", window.x},
           {"window_y", window.y},
           {"scale_factor", window.scale_factor},
           {"metrics",
            {{"buttons", buttons(m.buttons)},
             {"button_counts",
              {{"left_down", c.left_down},
               {"left_up", c.left_up},
               {"middle_down", c.middle_down},
               {"middle_up", c.middle_up},
               {"right_down", c.right_down},
               {"right_up", c.right_up},
               {"x1_down", c.x1_down},
               {"x1_up", c.x1_up},
               {"x2_down", c.x2_down},
               {"x2_up", c.x2_up}}},
             {"position", J::array({m.position.first, m.position.second})},
             {"max_x", m.max_x},
             {"max_y", m.max_y},
             {"wheel_delta", m.wheel_delta},
             {"wheel_up_count", m.wheel_up_count},
             {"wheel_down_count", m.wheel_down_count},
             {"side_wheel_delta", m.side_wheel_delta},
             {"side_wheel_left_count", m.side_wheel_left_count},
             {"side_wheel_right_count", m.side_wheel_right_count}}},
           {"clear_signal", r.clear_signal},
           {"dpi", 1600},
           {"dpi_connected", true},
           {"capture_permission", "granted"},
           {"coordinate_space", "physical"}};
  return doc.dump();
}

void with_rapidjson(const CaptureReading& r, rapidjson::StringBuffer& buffer) {
  buffer.Clear();
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  const auto buttons = [&w](const ButtonStates& b) {
    w.StartObject();
    w.Key("left"), w.Bool(b.left);
    w.Key("middle"), w.Bool(b.middle);
    w.Key("right"), w.Bool(b.right);
    w.Key("x1"), w.Bool(b.x1);
    w.Key("x2"), w.Bool(b.x2);
    w.EndObject();
  };
  w.StartObject();
  w.Key("points");
  w.StartArray();
  for (const CapturePoint& p : r.points) {
    w.StartObject();
    w.Key("dx"), w.Int(p.dx);
    w.Key("dy"), w.Int(p.dy);
    w.Key("screen_x"), w.Int(p.screen_x);
    w.Key("screen_y"), w.Int(p.screen_y);
    w.Key("buttons"), buttons(p.buttons);
    w.EndObject();
  }
  w.EndArray();
  const CaptureMetrics& m = r.metrics;
  const ButtonCounts& c = m.button_counts;
  w.Key("polling_rate"), w.Uint(r.polling_rate);
  w.Key("observed_rate"), w.Uint(r.observed_rate);
  w.Key("stability"), w.Double(r.stability);
  w.Key("active"), w.Bool(r.active);
  w.Key("window_x"), w.Int(window.x);
  w.Key("window_y"), w.Int(window.y);
  w.Key("scale_factor"), w.Double(window.scale_factor);
  w.Key("metrics");
  w.StartObject();
  w.Key("buttons"), buttons(m.buttons);
  w.Key("button_counts");
  w.StartObject();
  w.Key("left_down"), w.Uint64(c.left_down);
  w.Key("left_up"), w.Uint64(c.left_up);
  w.Key("middle_down"), w.Uint64(c.middle_down);
  w.Key("middle_up"), w.Uint64(c.middle_up);
  w.Key("right_down"), w.Uint64(c.right_down);
  w.Key("right_up"), w.Uint64(c.right_up);
  w.Key("x1_down"), w.Uint64(c.x1_down);
  w.Key("x1_up"), w.Uint64(c.x1_up);
  w.Key("x2_down"), w.Uint64(c.x2_down);
  w.Key("x2_up"), w.Uint64(c.x2_up);
  w.EndObject();
  w.Key("position");
  w.StartArray();
  w.Int(m.position.first), w.Int(m.position.second);
  w.EndArray();
  w.Key("max_x"), w.Int(m.max_x);
  w.Key("max_y"), w.Int(m.max_y);
  w.Key("wheel_delta"), w.Int(m.wheel_delta);
  w.Key("wheel_up_count"), w.Uint64(m.wheel_up_count);
  w.Key("wheel_down_count"), w.Uint64(m.wheel_down_count);
  w.Key("side_wheel_delta"), w.Int(m.side_wheel_delta);
  w.Key("side_wheel_left_count"), w.Uint64(m.side_wheel_left_count);
  w.Key("side_wheel_right_count"), w.Uint64(m.side_wheel_right_count);
  w.EndObject();
  w.Key("clear_signal"), w.Uint64(r.clear_signal);
  w.Key("dpi"), w.Uint(1600);
  w.Key("dpi_connected"), w.Bool(true);
  w.Key("capture_permission"), w.String("granted");
  w.Key("coordinate_space"), w.String("physical");
  w.EndObject();
}

bool same_text(const CaptureReading& r, benchmark::State& state) {
  std::string ours;
  write_snapshot_json(ours, r, window, 1600, true);
  rapidjson::StringBuffer rj;
  with_rapidjson(r, rj);
  if (ours != with_nlohmann(r) || ours != rj.GetString()) {
    state.SkipWithError("the writers disagree on the text");
    return false;
  }
  return true;
}

void BM_Kestrav(benchmark::State& state) {
  const CaptureReading r = sample_reading(static_cast<std::size_t>(state.range(0)));
  if (!same_text(r, state)) return;
  std::string out;
  for (auto _ : state) {
    write_snapshot_json(out, r, window, 1600, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void BM_RapidJsonWriter(benchmark::State& state) {
  const CaptureReading r = sample_reading(static_cast<std::size_t>(state.range(0)));
  if (!same_text(r, state)) return;
  rapidjson::StringBuffer buffer;
  for (auto _ : state) {
    with_rapidjson(r, buffer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.GetSize()));
}

void BM_NlohmannOrderedJson(benchmark::State& state) {
  const CaptureReading r = sample_reading(static_cast<std::size_t>(state.range(0)));
  if (!same_text(r, state)) return;
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string text = with_nlohmann(r);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_Kestrav)->Arg(16)->Arg(1000)->Arg(8192);
BENCHMARK(BM_RapidJsonWriter)->Arg(16)->Arg(1000)->Arg(8192);
BENCHMARK(BM_NlohmannOrderedJson)->Arg(16)->Arg(1000)->Arg(8192);

}  // namespace
}  // namespace kestrav
