// libFuzzer target: a message from the page through the shared bridge handler and on to the commands, as
// the window's thread handles it: the sender's URI and frame from the first bytes, the text from the rest.
// Whatever arrives, the handler answers one reply (or refuses the sender) and never throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hid_dpi/dpi_state.hpp"
#include "lib/commands.hpp"
#include "shell/bridge.hpp"

namespace {

class FixedWindow final : public kestrav::WindowGeometry {
 public:
  kestrav::Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    return std::pair<std::int32_t, std::int32_t>{320, 157};
  }
  kestrav::Result<double> scale_factor() override { return 1.25; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kestrav::TimePoint origin = kestrav::CaptureClock::now();
  static kestrav::AppState state{std::make_shared<kestrav::CaptureState>(origin),
                                 std::make_shared<kestrav::DpiState>()};
  static kestrav::SnapshotBuffers buffers;
  static FixedWindow window;
  if (size < 1) return 0;
  const kestrav::shell::Origin own{"kestrav", "app"};
  // First byte: whether the sender is a top frame and which URI it claims.
  const std::uint8_t selector = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* uris[] = {"kestrav://app/", "kestrav://app/index.html", "kestrav://app.evil/",
                        "https://example.com/"};
  const kestrav::shell::MessageSource source{uris[selector & 3], (selector & 4) == 0};
  static std::string reply;
  const kestrav::shell::BridgeCall call = [](std::string_view command, const kestrav::JsonValue& args,
                                             std::string& out) {
    return kestrav::route_command(state, window, command, args, origin + std::chrono::milliseconds(16),
                                  buffers, out);
  };
  const kestrav::shell::BridgeAnswer answer =
      kestrav::shell::handle_bridge_message(own, source, rest, call, reply);
  if (!answer.refused && answer.reply.empty()) __builtin_trap();  // every accepted call has a reply
  return 0;
}
