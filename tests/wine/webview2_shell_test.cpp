// The WebView2 shell against the stand-in runtime (standin_webview2.cpp): the real shell, window and
// compiled-in page, with the test playing the page through the stand-in's exports. The real runtime is not
// available under Wine; what it alone can show is listed in docs/development.md.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_config.hpp"
#include "save_dialog_driver.hpp"
#include "shell/bridge.hpp"
#include "shell/shell.hpp"
#include "shell/win32_dpi_awareness.hpp"
#include "shell/win32_webview2_shell.hpp"
#include "util/text.hpp"

namespace kestrav::shell {
namespace {

// The stand-in's exports, found in the module the shell loaded.
struct StandIn {
  // Serves a URI through the shell's resource handler, filling status, headers and body; a
  // negative return means the shell did not answer it.
  int (*request)(const wchar_t*, int*, wchar_t*, int, char*, int) = nullptr;
  // Delivers a web message from a source URI; the last argument is 1 for a string message and 0
  // for any other kind.
  void (*message)(const wchar_t*, const wchar_t*, int) = nullptr;
  // Takes the next reply the shell posted to the page; a negative return means none is waiting.
  int (*take_posted)(wchar_t*, int) = nullptr;
  // Returns 1 when the shell cancelled the navigation, 0 when it let it through; frame_navigation
  // and new_window report the same way.
  int (*navigation)(const wchar_t*) = nullptr;
  int (*frame_navigation)(const wchar_t*) = nullptr;
  int (*new_window)(const wchar_t*) = nullptr;
  int (*text)(int, wchar_t*, int) = nullptr;
  long long (*number)(int) = nullptr;

  template <class Fn>
  static void bind(HMODULE module, Fn& fn, const char* name) {
    // GetProcAddress returns FARPROC; going through a plain function pointer type lets it become
    // any export signature, and a missing export leaves the member null.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }
  bool load() {
    HMODULE module = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    if (module == nullptr) return false;
    bind(module, request, "standin_request");
    bind(module, message, "standin_message");
    bind(module, take_posted, "standin_take_posted");
    bind(module, navigation, "standin_navigation");
    bind(module, frame_navigation, "standin_frame_navigation");
    bind(module, new_window, "standin_new_window");
    bind(module, text, "standin_text");
    bind(module, number, "standin_number");
    // True only when all eight exports were found.
    return request && message && take_posted && navigation && frame_navigation && new_window && text &&
           number;
  }
  std::wstring get_text(int which) const {
    wchar_t buffer[8192];
    // The buffer holds 8192 wide characters, terminator included.
    text(which, buffer, 8192);
    return buffer;
  }
  std::optional<std::string> posted() const {
    wchar_t buffer[8192];
    // Each call takes at most one reply, which lets the tests check that a call produced exactly
    // one.
    if (take_posted(buffer, 8192) < 0) return std::nullopt;
    return wide_to_utf8(buffer);
  }
  struct Served {
    int status = 0;
    std::wstring headers;
    std::string body;
  };
  std::optional<Served> serve(const std::wstring& uri) const {
    Served served;
    wchar_t headers[1024];
    std::string body(1 << 20, '\0');
    const int length =
        request(uri.c_str(), &served.status, headers, 1024, body.data(), static_cast<int>(body.size()));
    if (length < 0) return std::nullopt;
    body.resize(static_cast<std::size_t>(length));
    served.headers = headers;
    served.body = std::move(body);
    return served;
  }
};

std::wstring program_folder() {
  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own, length);
  // The trailing separator is kept: C:\tests\run.exe gives C:\tests\; with no separator, npos + 1
  // wraps to 0 and the result is empty.
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The stand-in laid out as an installed runtime: a folder named after its version.
std::wstring runtime_folder() {
  return program_folder() + L"standin_runtime\\120.0.2210.91";
}

constexpr wchar_t client_state_key[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The runtime's machine-wide registration (HKLM, 32-bit view), as its installer writes it; an empty folder
// removes it. `root` HKEY_CURRENT_USER plays a registration only the user made.
void register_runtime(const std::wstring& folder, HKEY root = HKEY_LOCAL_MACHINE) {
  HKEY key = nullptr;
  // KEY_WOW64_32KEY writes the 32-bit registry view; an ASSERT in a void function only returns
  // from this function on failure.
  ASSERT_EQ(RegCreateKeyExW(root, client_state_key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // Only the value is removed; the key stays, holding no folder.
  if (folder.empty()) {
    RegDeleteValueW(key, L"EBWebView");
  } else {
    // The byte count includes the terminating null, as REG_SZ expects.
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// What one run saw: every command name the host received, the main window's event kinds in order,
// and whether the setup step was reached.
struct Calls {
  std::vector<std::string> commands;
  std::vector<WindowEventKind> events;
  bool setup_ran = false;
};

// Runs the shell with the compiled-in configuration and page; `checks` runs inside the setup step (the
// shell's thread, window and web view ready), then the main window is asked to close (unless the checks
// close it themselves later).
Status run_with_stand_in(Calls& calls, const std::function<void(Shell&, const StandIn&)>& checks,
                         const std::wstring& folder = runtime_folder(), bool close_after_checks = true) {
  // Written before run_shell, so the runtime search sees it; an empty folder starts the shell with
  // no machine-wide runtime.
  register_runtime(folder);
  ShellOptions options;
  options.config = app_config();
  options.assets = embedded_assets();
  // "echo" answers the one argument the tests pass, "enabled".
  options.commands = [&calls](Window&, std::string_view command, const JsonValue& args,
                              std::string& out) -> Status {
    // Recorded before the name is checked, so refused commands appear too.
    calls.commands.emplace_back(command);
    // This exact text, newline included, is the error the bridge test expects back for "nope".
    if (command != "echo") return Error{"unknown command \"" + std::string(command) + "\"\n"};
    const JsonValue* enabled = args.find("enabled");
    // "{}" when no "enabled" argument is given; a value that is not a boolean answers as false.
    out += enabled == nullptr
               ? "{}"
               : (enabled->as_bool().value_or(false) ? R"({"enabled":true})" : R"({"enabled":false})");
    return Status::success();
  };
  options.setup = [&](Shell& shell) -> Status {
    calls.setup_ran = true;
    Window* main = shell.window("main");
    if (main == nullptr) return Error{"no main window"};
    main->listen([&calls](const WindowEvent& event) { calls.events.push_back(event.kind); });
    StandIn stand_in;
    EXPECT_TRUE(stand_in.load()) << "the shell did not load the stand-in runtime";
    // The checks are skipped when the exports are missing, so they never call through a null
    // pointer; the failed expectation above reports it.
    if (stand_in.request != nullptr) checks(shell, stand_in);
    // With close_after_checks false, closing is left to the checks, as run_save_dialog does from
    // its last answer.
    if (close_after_checks) main->request_close();
    return Status::success();
  };
  return run_shell(std::move(options));
}

TEST(WebView2Shell, ServesTheCompiledInAssetsWithTheirTypes) {
  const AssetTable assets = embedded_assets();
  struct Case {
    std::wstring uri;
    std::string served_path;  // the asset expected
    std::wstring type_fragment;
  };
  // The root with and without a slash, and an unknown path with a query and fragment, are all
  // expected to be served as index.html.
  std::vector<Case> cases = {
      {L"https://kestrav.localhost/", "/index.html", L"text/html"},
      {L"https://kestrav.localhost", "/index.html", L"text/html"},
      {L"https://kestrav.localhost/index.html", "/index.html", L"text/html"},
      {L"https://kestrav.localhost/no/such/file.js?x=1#top", "/index.html", L"text/html"},
  };
  for (const Asset& asset : assets.assets()) {
    const std::string_view path = asset.path;
    // The expected type follows the extension; any other extension is expected as text/html.
    std::wstring type = path.ends_with(".js")    ? L"text/javascript"
                        : path.ends_with(".css") ? L"text/css"
                        : path.ends_with(".png") ? L"image/png"
                                                 : L"text/html";
    // Each asset is asked for with a "?v=3" query, which must not change what is served.
    cases.push_back({L"https://kestrav.localhost" + utf8_to_wide(path) + L"?v=3", std::string(path), type});
  }
  Calls calls;
  const Status status = run_with_stand_in(calls, [&](Shell&, const StandIn& page) {
    for (const Case& c : cases) {
      SCOPED_TRACE(wide_to_utf8(c.uri));
      const auto served = page.serve(c.uri);
      ASSERT_TRUE(served.has_value());
      EXPECT_EQ(served->status, 200);
      EXPECT_NE(served->headers.find(L"Content-Type: " + std::wstring(c.type_fragment)), std::wstring::npos)
          << wide_to_utf8(served->headers);
      // The expected body is the stored asset decompressed, compared byte for byte below.
      const Result<std::vector<std::uint8_t>> expected = decompress(*assets.find(c.served_path));
      ASSERT_TRUE(expected.ok());
      EXPECT_EQ(served->body, std::string(expected.value().begin(), expected.value().end()));
    }
    // Another origin is not the shell's to answer.
    EXPECT_FALSE(page.serve(L"https://example.com/index.html").has_value());
  });
  EXPECT_TRUE(status.ok()) << status.error();
}

TEST(WebView2Shell, LoadsThePageFromItsOriginWithTheBridgeInjectedFirst) {
  Calls calls;
  const Status status = run_with_stand_in(calls, [](Shell&, const StandIn& page) {
    // Index 0 is the URI navigated to, 1 the injected script, 3 the request filter, 2 the data
    // folder; number 0 counts scripts added before navigation.
    EXPECT_EQ(page.get_text(0), L"https://kestrav.localhost/index.html");
    EXPECT_GE(page.number(0), 1) << "the bridge script must be in place before navigation";
    EXPECT_EQ(page.get_text(1), utf8_to_wide(create_init_script(BridgeTransport::webview2_web_message)));
    EXPECT_EQ(page.get_text(3), L"https://kestrav.localhost/*");
    EXPECT_EQ(page.number(8), 0) << "every resource context";
    EXPECT_EQ(page.number(1), 0) << "the installed runtime of the machine-wide registration";
    const std::wstring data = page.get_text(2);
    // Wine runs programs elevated: the data folder is the program's own, out of reach of unelevated ones.
    EXPECT_EQ(wide_to_utf8(data), wide_to_utf8(program_folder() + L"WebView2"));
    EXPECT_NE(GetFileAttributesW(data.c_str()), INVALID_FILE_ATTRIBUTES) << "the data folder is created";
    EXPECT_EQ(page.number(2), 1) << "web messages on";
    EXPECT_EQ(page.number(3), 0) << "host objects off";
    EXPECT_EQ(page.number(4), 0) << "zoom off";
    EXPECT_EQ(page.number(5), 1) << "visible";
  });
  EXPECT_TRUE(status.ok()) << status.error();
}

// The shared bridge behind web messages: calls arrive as strings, replies go out as JSON; a foreign page
// gets nothing posted back.
TEST(WebView2Shell, BridgeAnswersTheAppsPageAndIgnoresEveryOtherOrigin) {
  // 70000 'x' characters plus the frame exceed 65536; all ASCII, so huge.size() is also its UTF-8
  // byte count that the reply names.
  const std::wstring huge = LR"({"id":12,"command":"echo","args":")" + std::wstring(70000, L'x') + LR"("})";
  struct Case {
    std::wstring source;
    std::wstring message;
    bool is_string;
    std::optional<std::string> reply;  // "prefix*" compares the start only
  };
  // Look-alike origins (a longer host, a user-info prefix, plain http, about:blank) get nothing
  // back; malformed calls from the app's origin get an error with the id when one was read, else
  // null.
  const std::vector<Case> cases = {
      {L"https://kestrav.localhost/index.html", LR"({"id":1,"command":"echo","args":{"enabled":true}})", true,
       R"({"id":1,"ok":true,"value":{"enabled":true}})"},
      {L"https://kestrav.localhost/", LR"({"id":2,"command":"nope"})", true,
       R"({"id":2,"ok":false,"error":"unknown command \"nope\"\n"})"},
      {L"https://kestrav.localhost/", LR"({"id":3,"command":5})", true,
       R"({"id":3,"ok":false,"error":"invalid bridge message: command must be a string"})"},
      {L"https://evil.example/index.html", LR"({"id":4,"command":"echo"})", true, std::nullopt},
      {L"https://kestrav.localhost.evil.example/", LR"({"id":5,"command":"echo"})", true, std::nullopt},
      {L"https://kestrav.localhost@evil.example/", LR"({"id":6,"command":"echo"})", true, std::nullopt},
      {L"http://kestrav.localhost/", LR"({"id":7,"command":"echo"})", true, std::nullopt},
      {L"about:blank", LR"({"id":8,"command":"echo"})", true, std::nullopt},
      {L"https://kestrav.localhost/", LR"({"command":"echo"})", true,
       R"({"id":null,"ok":false,"error":"invalid bridge message: id must be an integer"})"},
      {L"https://kestrav.localhost/", LR"(not json)", true,
       R"({"id":null,"ok":false,"error":"invalid bridge message: *)"},
      {L"https://kestrav.localhost/", LR"({"id":9,"command":"echo"})", false,
       R"({"id":null,"ok":false,"error":"invalid bridge message: *)"},
      {L"https://kestrav.localhost/", huge, true,
       R"({"id":12,"ok":false,"error":"command refused: the message has )" + std::to_string(huge.size()) +
           R"( bytes, more than the limit of 65536"})"},
  };
  Calls calls;
  const Status status = run_with_stand_in(calls, [&](Shell&, const StandIn& page) {
    for (const Case& c : cases) {
      SCOPED_TRACE(wide_to_utf8(c.source) + " " + wide_to_utf8(c.message.substr(0, 80)));
      // Sending is_string 0 delivers the message as a non-string, which the bridge answers as
      // invalid.
      page.message(c.source.c_str(), c.message.c_str(), c.is_string ? 1 : 0);
      const std::optional<std::string> posted = page.posted();
      // A trailing '*' in the expected reply marks a prefix comparison.
      if (c.reply && c.reply->ends_with("*")) {
        ASSERT_TRUE(posted.has_value());
        EXPECT_TRUE(posted->starts_with(c.reply->substr(0, c.reply->size() - 1))) << *posted;
      } else {
        EXPECT_EQ(posted, c.reply);
      }
      // A second take must find nothing.
      EXPECT_EQ(page.posted(), std::nullopt) << "one reply per call";
    }
  });
  EXPECT_TRUE(status.ok()) << status.error();
  // Only the two well-formed calls from the app's origin reached the host.
  EXPECT_EQ(calls.commands, (std::vector<std::string>{"echo", "nope"}));
}

TEST(WebView2Shell, RefusesNavigationOfEveryFrameAndNewWindowsOutsideItsOrigin) {
  struct Case {
    const wchar_t* uri;
    int cancelled;
  };
  // An uppercase scheme and host still count as the app's origin; look-alikes and other schemes
  // are cancelled.
  const std::vector<Case> cases = {
      {L"https://kestrav.localhost/index.html", 0},
      {L"https://kestrav.localhost/assets/x.png", 0},
      {L"https://example.com/", 1},
      {L"file:///C:/Users/me/Desktop/dropped.html", 1},
      {L"https://kestrav.localhost.example.com/", 1},
      {L"javascript:alert(1)", 1},
      {L"HTTPS://KESTRAV.LOCALHOST/index.html", 0},
      {L"https://kestrav.localhost@evil.example/", 1},
      {L"about:blank", 1},
  };
  Calls calls;
  const Status status = run_with_stand_in(calls, [&](Shell&, const StandIn& page) {
    for (const Case& c : cases) {
      SCOPED_TRACE(wide_to_utf8(c.uri));
      EXPECT_EQ(page.navigation(c.uri), c.cancelled);
      EXPECT_EQ(page.frame_navigation(c.uri), c.cancelled) << "a child frame follows the same rule";
      // New windows are refused even for the app's own origin.
      EXPECT_EQ(page.new_window(c.uri), 1) << "no new window ever opens";
    }
  });
  EXPECT_TRUE(status.ok()) << status.error();
}

TEST(WebView2Shell, MainWindowFollowsTheConfigurationAndReportsItsGeometry) {
  Calls calls;
  const Status status = run_with_stand_in(calls, [](Shell& shell, const StandIn& page) {
    Window* main = shell.window("main");
    // Found by class and by the title from the configuration, so a wrong title fails here.
    HWND window = FindWindowW(L"KestravWindow", utf8_to_wide(window_title).c_str());
    ASSERT_NE(window, nullptr) << "the window's title comes from the configuration";
    const UINT dpi = GetDpiForWindow(window);
    RECT client{};
    GetClientRect(window, &client);
    // The requested client size is 1280 x 760 at 96 dpi, scaled: at 144 dpi MulDiv gives 1920 x
    // 1140, then grown to the frame for the window's style.
    RECT outer{0, 0, MulDiv(1280, static_cast<int>(dpi), 96), MulDiv(760, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0, dpi);
    RECT frame{};
    RECT work{};
    GetWindowRect(window, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG outer_width = outer.right - outer.left;
    const LONG outer_height = outer.bottom - outer.top;
    // Centred on the work area, for the size asked for.
    EXPECT_EQ(frame.left, work.left + (work.right - work.left - outer_width) / 2);
    EXPECT_EQ(frame.top, work.top + (work.bottom - work.top - outer_height) / 2);
    // Exact client size only when the frame fits the largest size the system allows a window.
    if (outer_width <= GetSystemMetrics(SM_CXMAXTRACK) && outer_height <= GetSystemMetrics(SM_CYMAXTRACK)) {
      EXPECT_EQ(client.right, MulDiv(1280, static_cast<int>(dpi), 96));
      EXPECT_EQ(client.bottom, MulDiv(760, static_cast<int>(dpi), 96));
    } else {
      // NOTE: Wine's null driver has a 1024 x 768 screen; the system clamps a larger window to it.
      EXPECT_EQ(frame.right - frame.left, GetSystemMetrics(SM_CXMAXTRACK));
      // A clamped window keeps at least the 900 x 600 minimum client size, scaled the same way.
      EXPECT_GE(client.right, MulDiv(900, static_cast<int>(dpi), 96));
      EXPECT_GE(client.bottom, MulDiv(600, static_cast<int>(dpi), 96));
    }
    // Numbers 6 and 7 are the web view's width and height as the shell last set them.
    EXPECT_EQ(page.number(6), client.right) << "the web view fills the client area";
    EXPECT_EQ(page.number(7), client.bottom);

    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // The minimum track size must be the frame of a 900 x 600 client at the window's DPI.
    RECT minimum{0, 0, MulDiv(900, static_cast<int>(dpi), 96), MulDiv(600, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&minimum, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0,
                             dpi);
    EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);

    const auto position = main->inner_position();
    ASSERT_TRUE(position.ok()) << position.error();
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The inner position is the client area's origin in screen coordinates.
    EXPECT_EQ(position.value(), (std::pair<std::int32_t, std::int32_t>{origin.x, origin.y}));
    const auto scale = main->scale_factor();
    ASSERT_TRUE(scale.ok()) << scale.error();
    // 120 dpi gives 1.25, 144 dpi gives 1.5.
    EXPECT_DOUBLE_EQ(scale.value(), static_cast<double>(dpi) / 96.0);
    EXPECT_NE(GetClassLongPtrW(window, GCLP_HICON), 0) << "the application icon is set";
    // Focus given to the window goes on into the web view, so the page's keys work without a click.
    const long long moves = page.number(10);
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(page.number(10), moves + 1);
  });
  EXPECT_TRUE(status.ok()) << status.error();
}

TEST(WebView2Shell, CloseRequestReachesListenersBeforeTheWindowGoes) {
  Calls calls;
  // Empty checks: the close comes from run_with_stand_in's own request.
  const Status status = run_with_stand_in(calls, [](Shell&, const StandIn&) {});
  ASSERT_TRUE(status.ok()) << status.error();
  std::vector<WindowEventKind> closing;
  // Other events are dropped; the close must be announced once and then the window destroyed once,
  // in that order.
  for (WindowEventKind kind : calls.events) {
    if (kind == WindowEventKind::close_requested || kind == WindowEventKind::destroyed)
      closing.push_back(kind);
  }
  EXPECT_EQ(closing,
            (std::vector<WindowEventKind>{WindowEventKind::close_requested, WindowEventKind::destroyed}));
}

// The save dialog from the window's own message: the caller (a page's command) has returned before it opens,
// and `done` runs once, whatever happens to the window.
struct SaveDialogRun {
  // Every answer in the order it came; whether any came before the asking loop returned; whether a
  // dialog appeared; whether the main window was disabled while it was open; and run_shell's
  // status.
  std::vector<SaveDialogResult> answers;
  bool answered_during_call = false;
  bool found = false;
  bool owner_disabled = false;
  Status status;
};

// Asks the main window for `requests` save dialogs in the setup step while `work` drives the first dialog
// from another thread; the last answer closes the window. A dialog that never appears closes it too.
SaveDialogRun run_save_dialog(int requests, const std::function<void(HWND host, HWND dialog)>& work) {
  SaveDialogRun run;
  // Joined only after run_shell has returned and the window is gone.
  std::thread driver;
  Calls calls;
  const SaveDialogRequest request{"Save the plot", "kestrav-xy-2026-12-17.svg", "SVG image", "svg"};
  run.status = run_with_stand_in(
      calls,
      [&](Shell& shell, const StandIn&) {
        Window* main = shell.window("main");
        // Found by class alone; the driver thread waits for a dialog owned by it.
        HWND host = FindWindowW(L"KestravWindow", nullptr);
        // The shell's thread, which is the one that will own the dialog.
        const DWORD thread = GetCurrentThreadId();
        // Captures run and work by reference, which stays valid because the thread is joined
        // before this function returns.
        driver = std::thread([&run, &work, host, thread] {
          HWND dialog = testing::wait_for_dialog(thread, host);
          // No dialog appeared: closing the window still ends the run.
          if (dialog == nullptr) {
            PostMessageW(host, WM_CLOSE, 0, 0);
            return;
          }
          run.found = true;
          // A disabled owner shows the dialog is modal over it.
          run.owner_disabled = !IsWindowEnabled(host);
          work(host, dialog);
        });
        for (int i = 0; i < requests; ++i) {
          // The answer that brings the count to requests closes the window, the only close in this
          // run apart from the driver's.
          main->choose_save_path(request, [&run, main, requests](SaveDialogResult result) {
            run.answers.push_back(std::move(result));
            if (run.answers.size() == static_cast<std::size_t>(requests)) main->request_close();
          });
        }
        // Read right after asking: any answer already here came from inside the call.
        run.answered_during_call = !run.answers.empty();
      },
      runtime_folder(), false);
  driver.join();
  return run;
}

TEST(WebView2Shell, SaveDialogOpensAfterTheCallReturnedAndAnswersThePathOnce) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // A file in the temporary folder, typed into the dialog and expected back as the answer.
  const std::wstring path = std::wstring(temp) + L"kestrav-plot.svg";
  const SaveDialogRun run = run_save_dialog(1, [&path](HWND, HWND dialog) {
    testing::type_file_name(dialog, path);
    testing::press_button(dialog, IDOK);
  });
  ASSERT_TRUE(run.status.ok()) << run.status.error();
  EXPECT_FALSE(run.answered_during_call) << "the dialog ran inside the caller";
  EXPECT_TRUE(run.found) << "no dialog owned by the main window";
  EXPECT_TRUE(run.owner_disabled) << "the dialog is modal over the main window";
  ASSERT_EQ(run.answers.size(), 1U);
  ASSERT_TRUE(run.answers[0].ok()) << run.answers[0].error();
  EXPECT_EQ(run.answers[0].value(), wide_to_utf8(path));
}

TEST(WebView2Shell, SaveDialogClosedWithItsWindowAnswersCancelledOnce) {
  // Closing the host while its dialog is open must answer once, as cancelled.
  const SaveDialogRun run = run_save_dialog(1, [](HWND host, HWND) { PostMessageW(host, WM_CLOSE, 0, 0); });
  ASSERT_TRUE(run.status.ok()) << run.status.error();
  EXPECT_TRUE(run.found);
  ASSERT_EQ(run.answers.size(), 1U);
  ASSERT_TRUE(run.answers[0].ok()) << run.answers[0].error();
  EXPECT_EQ(run.answers[0].value(), std::nullopt);
}

TEST(WebView2Shell, ASecondSaveDialogWhileOneIsOpenIsRefused) {
  // The second request is answered first with a refusal, then the first dialog's cancel arrives,
  // hence that order in answers.
  const SaveDialogRun run =
      run_save_dialog(2, [](HWND, HWND dialog) { testing::press_button(dialog, IDCANCEL); });
  ASSERT_TRUE(run.status.ok()) << run.status.error();
  EXPECT_TRUE(run.found);
  // The second request's message arrives while the first dialog runs its loop, and is answered at once.
  ASSERT_EQ(run.answers.size(), 2U);
  ASSERT_FALSE(run.answers[0].ok());
  EXPECT_NE(run.answers[0].error().find("already open"), std::string::npos) << run.answers[0].error();
  ASSERT_TRUE(run.answers[1].ok()) << run.answers[1].error();
  EXPECT_EQ(run.answers[1].value(), std::nullopt);
}

TEST(WebView2Shell, SaveDialogAskedOfAClosingWindowAnswersAnErrorOnce) {
  Calls calls;
  std::vector<SaveDialogResult> answers;
  const Status status = run_with_stand_in(calls, [&answers](Shell& shell, const StandIn&) {
    Window* main = shell.window("main");
    // Asked after the close was requested, so the answer is an error naming the window as closed.
    main->request_close();
    main->choose_save_path(SaveDialogRequest{"Save the plot", "kestrav.png", "PNG image", "png"},
                           [&answers](SaveDialogResult result) { answers.push_back(std::move(result)); });
  });
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_EQ(answers.size(), 1U);
  ASSERT_FALSE(answers[0].ok());
  EXPECT_NE(answers[0].error().find("closed"), std::string::npos) << answers[0].error();
}

// Written by capture_fatal, which replaces the shell's fatal message box so the text can be
// checked.
std::wstring g_fatal_title;
std::wstring g_fatal_text;
void capture_fatal(const std::wstring& title, const std::wstring& text) {
  g_fatal_title = title;
  g_fatal_text = text;
}

TEST(WebView2Shell, WithoutARuntimeSaysSoAndFailsInsteadOfShowingABlankWindow) {
  win32::show_fatal_message = capture_fatal;
  Calls calls;
  const Status status = run_with_stand_in(
      calls, [](Shell&, const StandIn&) {}, L"");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("WebView2"), std::string::npos) << status.error();
  EXPECT_EQ(g_fatal_title, L"Orvan Kestrav");
  EXPECT_NE(g_fatal_text.find(L"WebView2 Runtime"), std::wstring::npos);
  // The shell must fail before setup, and no window of its class may remain.
  EXPECT_FALSE(calls.setup_ran) << "no window, no threads";
  EXPECT_EQ(FindWindowW(L"KestravWindow", nullptr), nullptr);
}

TEST(WebView2Shell, ARuntimeThatFailsToStartIsReportedLikeAMissingOne) {
  win32::show_fatal_message = capture_fatal;
  // Set for this run only and cleared before the assertions, so a failure does not leave it for
  // later tests.
  SetEnvironmentVariableW(L"KESTRAV_STANDIN_FAIL", L"environment");
  Calls calls;
  const Status status = run_with_stand_in(calls, [](Shell&, const StandIn&) {});
  SetEnvironmentVariableW(L"KESTRAV_STANDIN_FAIL", nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("WebView2 runtime"), std::string::npos) << status.error();
  EXPECT_NE(g_fatal_text.find(L"WebView2 Runtime"), std::wstring::npos);
}

// The program runs elevated: nothing an unelevated process of the same user controls picks the runtime.
TEST(WebView2Shell, OnlyTheMachineWideRuntimeCountsAndWebView2VariablesAreRemoved) {
  win32::show_fatal_message = capture_fatal;
  struct Case {
    const char* name;
    std::wstring machine;  // HKLM registration ("" none)
    std::wstring user;     // HKCU registration ("" none)
    bool starts;
  };
  // Only an absolute machine-wide registration of a recent enough runtime starts the shell; the
  // user's registration, an old version or a relative folder do not.
  const std::vector<Case> cases = {
      {"only the user's registration", L"", runtime_folder(), false},
      {"a machine-wide registration older than 86.0.616.0", program_folder() + L"standin_runtime\\86.0.615.0",
       L"", false},
      {"a relative machine-wide registration", L"standin_runtime\\120.0.2210.91", L"", false},
      {"the machine-wide registration, a loader and variables beside it", runtime_folder(), L"", true},
  };
  // A loader beside the program and variables that name the stand-in's folder would start the runtime if
  // they were asked.
  const std::wstring loader = program_folder() + L"WebView2Loader.dll";
  ASSERT_TRUE(CopyFileW((runtime_folder() + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll").c_str(),
                        loader.c_str(), FALSE));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime_folder().c_str());
    // Set in lowercase and checked in uppercase: Windows environment names ignore case, so the
    // removal must too.
    SetEnvironmentVariableW(L"webview2_additional_browser_arguments", L"--remote-debugging-port=9222");
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\elsewhere");
    SetEnvironmentVariableW(L"KESTRAV_UNRELATED", L"kept");
    // Must remove the three WEBVIEW2_ variables and keep the unrelated one.
    shell::harden_process();
    wchar_t value[MAX_PATH];
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", value, MAX_PATH), 0U);
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", value, MAX_PATH), 0U);
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", value, MAX_PATH), 0U);
    EXPECT_GT(GetEnvironmentVariableW(L"KESTRAV_UNRELATED", value, MAX_PATH), 0U);
    // The variables set again after hardening stay ignored by the runtime search itself.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime_folder().c_str());
    // The user's registration for this case; an empty folder removes it.
    register_runtime(c.user, HKEY_CURRENT_USER);
    Calls calls;
    const Status status = run_with_stand_in(
        calls, [](Shell&, const StandIn&) {}, c.machine);
    // Cleaned up before the expectations, so a failing case leaves nothing for the next.
    register_runtime(L"", HKEY_CURRENT_USER);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    EXPECT_EQ(status.ok(), c.starts) << (status.ok() ? "" : status.error());
    EXPECT_EQ(calls.setup_ran, c.starts);
    EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr)
        << "the loader beside the program is never loaded";
  }
  DeleteFileW(loader.c_str());
  // Restores the machine-wide registration for later tests.
  register_runtime(runtime_folder());
}

TEST(WebView2Shell, DeclaresPerMonitorDpiAwarenessOnceAndTakesAlreadySetAsSuccess) {
  // NOTE: Wine 8 refuses version 2, so version 1 is what it gets here; Windows 10 1703 and later take v2.
  const bool fresh =
      GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) == DPI_AWARENESS_UNAWARE;
  // Its result is checked only when the thread started unaware.
  const win32::DpiAwareness first = win32::declare_dpi_awareness();
  if (fresh) {
    EXPECT_TRUE(first == win32::DpiAwareness::per_monitor_v2 || first == win32::DpiAwareness::per_monitor_v1);
  }  // else an earlier test of this process ran the shell, which declared it already
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  // A second call finds awareness already set and reports unchanged.
  EXPECT_EQ(win32::declare_dpi_awareness(), win32::DpiAwareness::unchanged);
}

}  // namespace
}  // namespace kestrav::shell
