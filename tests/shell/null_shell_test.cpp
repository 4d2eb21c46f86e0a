// The shared layer through the null shell: window bookkeeping, the close path, the end of the loop, setup
// and runtime failures, the bridge in a window and listeners that throw.
#include "shell/null_shell.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrav::shell {
namespace {

// Builds one window's config, with the label also used as the title and index.html as the page.
// The label is the key that the tests and the driver use to find the window again.
WindowConfig window_config(const char* label) {
  WindowConfig config;
  config.label = label;
  config.page = "index.html";
  config.title = label;
  return config;
}

// Two windows, a handler that echoes its arguments and a record of every event seen.
class NullShellTest : public testing::Test {
 protected:
  // Defaults to the two windows main and second, while an empty list configures none. Commands go
  // to a handler that echoes and logs "label:command:echo" into commands. Setup attaches a
  // recording listener to each configured window and then returns setup_status, so a test can make
  // setup fail by setting that field before the run.
  ShellOptions options(std::vector<const char*> labels = {"main", "second"}) {
    ShellOptions result;
    for (const char* label : labels) result.config.windows.push_back(window_config(label));
    result.assets = embedded_assets();
    // Echoes the one argument the test passes, "a", an integer.
    result.commands = [this](Window& window, std::string_view command, const JsonValue& args,
                             std::string& out) -> Status {
      // find gives null when the request carries no "a", which echoes {}. An "a" that is not an
      // integer is echoed as 0 through value_or.
      const JsonValue* a = args.find("a");
      const std::string echo =
          a == nullptr ? "{}" : R"({"a":)" + std::to_string(a->as_int64().value_or(0)) + "}";
      commands.push_back(window.label() + ":" + std::string(command) + ":" + echo);
      // The text appended to out becomes the reply's "value": here {"a":1} gives "value":{"a":1}.
      out += echo;
      return Status::success();
    };
    result.setup = [this](Shell& shell) -> Status {
      for (const char* label : {"main", "second"}) {
        // window returns null for a label that is not configured, so options({"main"}) attaches
        // only one listener.
        if (Window* window = shell.window(label)) {
          window->listen([this, label](const WindowEvent& event) {
            events.push_back(std::string(label) + ":" + std::to_string(static_cast<int>(event.kind)));
          });
        }
      }
      return setup_status;
    };
    return result;
  }
  static std::string event(const char* label, WindowEventKind kind) {
    return std::string(label) + ":" + std::to_string(static_cast<int>(kind));
  }

  // Every event a listener saw, as "label:kind", in the order they fired.
  std::vector<std::string> events;
  std::vector<std::string> commands;
  // setup returns this after attaching its listeners, so a failure set here still leaves the
  // listeners in place.
  Status setup_status = Status::success();
};

// Closing an open window fires close_requested and then destroyed. Closing it again fires nothing,
// and a request to it is answered "no such window". The second window stays open until it is
// closed in turn.
TEST_F(NullShellTest, TheLoopEndsWhenTheLastWindowHasGoneAndNotBefore) {
  std::size_t open_after_first_close = 0;
  const Status status = run_null_shell(options(), [&](NullShellDriver& driver) {
    driver.close("main");
    // Closing again, or through a stale pointer, does nothing.
    driver.close("main");
    open_after_first_close = driver.shell().window("second") != nullptr ? 1 : 0;
    EXPECT_EQ(driver.send("main", R"({"id":1,"command":"x"})").reply, "no such window");
    driver.close("second");
  });
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(open_after_first_close, 1U);
  EXPECT_EQ(events, (std::vector<std::string>{event("main", WindowEventKind::close_requested),
                                              event("main", WindowEventKind::destroyed),
                                              event("second", WindowEventKind::close_requested),
                                              event("second", WindowEventKind::destroyed)}));
}

// The script returns with main still open, and the shell closes it itself with the same two events
// a driver close records.
TEST_F(NullShellTest, WindowsLeftOpenByTheScriptAreClosedAsTheUserWould) {
  const Status status = run_null_shell(options({"main"}), [](NullShellDriver&) {});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(events, (std::vector<std::string>{event("main", WindowEventKind::close_requested),
                                              event("main", WindowEventKind::destroyed)}));
}

TEST_F(NullShellTest, TheBridgeAnswersThePageOfEachWindowThroughTheSharedHandler) {
  std::vector<PageReply> answers;
  const Status status = run_null_shell(options(), [&](NullShellDriver& driver) {
    answers.push_back(driver.send("main", R"({"id":1,"command":"echo","args":{"a":1}})"));
    answers.push_back(driver.send("second", R"({"id":2,"command":"echo"})"));
    // Neither of these reaches the handler, so commands holds only the first two calls. A foreign
    // URI is refused even with the flag true, and the window's own page URI is refused with the
    // flag false.
    answers.push_back(driver.send("main", R"({"id":3,"command":"echo"})", {"https://evil.example/", true}));
    answers.push_back(driver.send("main", R"({"id":4,"command":"echo"})", {driver.page_uri("main"), false}));
  });
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_EQ(answers.size(), 4U);
  EXPECT_EQ(answers[0].reply, R"({"id":1,"ok":true,"value":{"a":1}})");
  EXPECT_EQ(answers[1].reply, R"({"id":2,"ok":true,"value":{}})");
  EXPECT_TRUE(answers[2].refused);
  EXPECT_TRUE(answers[3].refused);
  EXPECT_EQ(commands, (std::vector<std::string>{R"(main:echo:{"a":1})", "second:echo:{}"}));
}

TEST_F(NullShellTest, ARuntimeFailureEndsTheLoopWithItsError) {
  const Status status = run_null_shell(options(), [](NullShellDriver& driver) {
    // Only the first failure is kept; the second message never reaches the status.
    driver.fail("the runtime went away");
    driver.fail("a later failure");
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the runtime went away");
}

TEST_F(NullShellTest, ASetupFailureEndsTheShellBeforeTheLoop) {
  bool loop_ran = false;
  // The run returns this error unchanged and never calls the script.
  setup_status = Error{"failed to spawn capture thread: no"};
  const Status status = run_null_shell(options(), [&](NullShellDriver&) { loop_ran = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "failed to spawn capture thread: no");
  EXPECT_FALSE(loop_ran);
}

TEST_F(NullShellTest, HookAndListenerExceptionsStayInsideTheShell) {
  ShellOptions throwing = options({"main"});
  // A hook that throws becomes an error status: the exception's text after "setup failed: ".
  throwing.setup = [](Shell&) -> Status { throw std::runtime_error("setup threw"); };
  const Status setup = run_null_shell(std::move(throwing), [](NullShellDriver&) {});
  ASSERT_FALSE(setup.ok());
  EXPECT_EQ(setup.error(), "setup failed: setup threw");

  // A listener that throws keeps neither the next listener nor the close from happening.
  ShellOptions listeners = options({"main"});
  bool second_listener_ran = false;
  // Listeners run in the order they were added. The first throws on every event, yet the second
  // still sees close_requested and the run ends without error.
  listeners.setup = [&](Shell& shell) {
    shell.window("main")->listen([](const WindowEvent&) { throw std::runtime_error("listener threw"); });
    shell.window("main")->listen(
        [&](const WindowEvent& e) { second_listener_ran |= e.kind == WindowEventKind::close_requested; });
    return Status::success();
  };
  const Status closed =
      run_null_shell(std::move(listeners), [](NullShellDriver& driver) { driver.close("main"); });
  EXPECT_TRUE(closed.ok()) << closed.error();
  EXPECT_TRUE(second_listener_ran);
}

TEST_F(NullShellTest, NoConfiguredWindowIsAnError) {
  // An empty label list leaves config.windows empty, and the run fails before any script runs.
  const Status status = run_null_shell(options({}), [](NullShellDriver&) {});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "no window is configured");
}

TEST_F(NullShellTest, GeometryIsWhatTheDriverPlacedAndAnErrorOnceClosed) {
  Window* main = nullptr;
  std::pair<std::int32_t, std::int32_t> position;
  double scale = 0;
  const Status status = run_null_shell(options({"main"}), [&](NullShellDriver& driver) {
    driver.place("main", {-1920, 40}, 1.5);
    main = driver.shell().window("main");
    position = main->inner_position().value();
    scale = main->scale_factor().value();
    // main still points to the closed window, and its geometry calls now give errors instead of
    // values.
    driver.close("main");
    EXPECT_FALSE(main->inner_position().ok());
    EXPECT_FALSE(main->scale_factor().ok());
  });
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(position, (std::pair<std::int32_t, std::int32_t>{-1920, 40}));
  EXPECT_EQ(scale, 1.5);
}

// A shell without a loop of its own (the null shell, and the default for any backend) runs a posted task
// once the command under way has returned: after its reply is built, never inside the handler.
TEST_F(NullShellTest, PostedTasksRunAfterTheCommandThatPostedThem) {
  std::vector<std::string> order;
  ShellOptions posting = options({"main"});
  posting.commands = [&order](Window& window, std::string_view command, const JsonValue&,
                              std::string& out) -> Status {
    order.push_back("command " + std::string(command));
    // Posted while the command runs, so it waits until the reply is built. The post nested inside
    // it runs at once, before the next queued task.
    window.post([&order, &window] {
      order.push_back("task");
      // Posted from a task, outside any command: at once.
      window.post([&order] { order.push_back("task of the task"); });
    });
    window.post([] { throw std::runtime_error("a failing task"); });  // logged, and the rest still run
    window.post([&order] { order.push_back("second task"); });
    order.push_back("command returns");
    out += "null";
    return Status::success();
  };
  std::vector<std::string> replies;
  const Status status = run_null_shell(std::move(posting), [&](NullShellDriver& driver) {
    // Posted outside any command, so it runs before post returns and comes first in order.
    driver.shell().window("main")->post([&order] { order.push_back("outside a command: at once"); });
    replies.push_back(driver.send("main", R"({"id":1,"command":"first"})").reply);
    order.push_back("reply received");
  });
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"id":1,"ok":true,"value":null})"}));
  // The command's own steps come first, then its queued tasks in posting order with the nested one
  // inside the first. The throwing task leaves no entry, and only then does send return the reply.
  EXPECT_EQ(order, (std::vector<std::string>{"outside a command: at once", "command first", "command returns",
                                             "task", "task of the task", "second task", "reply received"}));
}

}  // namespace
}  // namespace kestrav::shell
