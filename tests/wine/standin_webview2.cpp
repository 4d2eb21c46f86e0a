// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, built by the tests. It implements the
// slots the shell calls on the declared ABI, answers every creation at once (on the calling thread), and
// exports standin_* functions through which a test plays the page: resource requests, web messages (posted
// as strings, as the bridge script posts them), navigations of the top frame and of child frames and
// new-window requests, and reads back what the shell did.
#include <objidl.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "shell/win32_webview2_abi.hpp"

namespace wv = kestrav::webview2;

namespace {

// Everything the shell handed over or registered, held in the single global `g` that the vtable
// functions write and the exported standin_* functions read. An int flag of -1 means its setter
// was never called, so a test can tell "not set" apart from FALSE.
struct State {
  std::wstring user_data_folder;
  int runtime_type = -1;
  HWND parent = nullptr;
  std::wstring navigated;
  // Taken at each Navigate call as the number of scripts added so far; scripts added later do not
  // raise it.
  std::size_t scripts_before_navigation = 0;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> filters;
  // Parallel to `filters`: entry i holds the context passed along with filter i.
  std::vector<int> filter_contexts;
  // One pointer per event: a later registration replaces the earlier handler, and only the latest
  // is invoked by the exports.
  wv::WebMessageReceivedHandler* message_handler = nullptr;
  wv::WebResourceRequestedHandler* resource_handler = nullptr;
  wv::NavigationStartingHandler* navigation_handler = nullptr;
  wv::NavigationStartingHandler* frame_navigation_handler = nullptr;
  wv::NewWindowRequestedHandler* new_window_handler = nullptr;
  // JSON texts in the order the shell posted them; standin_take_posted removes them from the
  // front.
  std::deque<std::wstring> posted;
  int web_messages_enabled = -1;
  int host_objects_allowed = -1;
  int zoom_enabled = -1;
  int devtools_enabled = -1;
  int visible = -1;
  RECT bounds{};
  // Counts Close calls; closing changes nothing else, so the registered handlers stay in place.
  int closed = 0;
  int focus_moves = 0;
};
State g;

// Answers every interface id with the object itself and always succeeds, so any QueryInterface the
// shell makes on these objects works.
template <class T>
HRESULT STDMETHODCALLTYPE query(T* self, REFIID, void** out) {
  *out = self;
  return S_OK;
}
template <class T>
ULONG STDMETHODCALLTYPE no_ref(T*) {
  return 1;  // objects of the stand-in live as long as the process
}
// Fills the three IUnknown slots in order (QueryInterface, AddRef, Release); AddRef and Release
// share no_ref.
template <class T>
constexpr wv::UnknownSlots<T> unknown_slots() {
  return {&query<T>, &no_ref<T>, &no_ref<T>};
}

// Copies the text and its terminator into CoTaskMemAlloc memory, the allocator that COM string
// getters use for their callers to free. For example, "abc" takes 4 wide characters, which is 8
// bytes.
wchar_t* co_string(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

// Always returns the full length, so a caller passing null or capacity 0 learns the size it needs.
// Otherwise at most capacity-1 characters are copied and the result is terminated: "hello" into
// capacity 3 writes "he" plus the terminator and returns 5.
int copy_out(const std::wstring& text, wchar_t* out, int capacity) {
  if (out == nullptr || capacity <= 0) return static_cast<int>(text.size());
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(out, text.data(), n * sizeof(wchar_t));
  out[n] = L'\0';
  return static_cast<int>(text.size());
}

// Response: what the shell built through CreateWebResourceResponse.
struct Response : wv::WebResourceResponse {
  // The status, headers and whole body stream exactly as create_response received them.
  int status = 0;
  std::wstring headers;
  std::string body;
};
// Only the IUnknown slots are filled; standin_request reads the fields directly after a
// static_cast.
const wv::WebResourceResponseVtbl response_vtbl = {unknown_slots<wv::WebResourceResponse>()};

// Settings.
HRESULT STDMETHODCALLTYPE set_ignored(wv::Settings*, BOOL) {
  // Accepts the settings no test reads back, so the shell's calls to them succeed.
  return S_OK;
}
HRESULT STDMETHODCALLTYPE set_web_messages(wv::Settings*, BOOL v) {
  g.web_messages_enabled = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE set_host_objects(wv::Settings*, BOOL v) {
  g.host_objects_allowed = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE set_zoom(wv::Settings*, BOOL v) {
  g.zoom_enabled = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE set_devtools(wv::Settings*, BOOL v) {
  g.devtools_enabled = v;
  return S_OK;
}
// Entries are positional and must follow the slot order of SettingsVtbl, or the shell's call would
// land on a different setter. The null entries are slots left empty.
const wv::SettingsVtbl settings_vtbl = {unknown_slots<wv::Settings>(),
                                        nullptr,
                                        &set_ignored,
                                        nullptr,
                                        &set_web_messages,
                                        nullptr,
                                        &set_ignored,
                                        nullptr,
                                        &set_ignored,
                                        nullptr,
                                        &set_devtools,
                                        nullptr,
                                        &set_ignored,
                                        nullptr,
                                        &set_host_objects,
                                        nullptr,
                                        &set_zoom,
                                        nullptr,
                                        &set_ignored};
// The single settings object that get_settings hands out on every call.
wv::Settings settings{{&settings_vtbl}};

// WebView.
HRESULT STDMETHODCALLTYPE get_settings(wv::WebView*, wv::Settings** out) {
  *out = &settings;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigate(wv::WebView*, LPCWSTR uri) {
  // Recording the script count here means standin_number(0) tells whether the scripts were added
  // before the navigation.
  g.navigated = uri;
  g.scripts_before_navigation = g.scripts.size();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_navigation_starting(wv::WebView*, wv::NavigationStartingHandler* h,
                                                  wv::EventRegistrationToken* t) {
  // AddRef keeps the shell's handler alive while `g` holds it. Each event returns its own fixed
  // token, and removing any token does nothing.
  h->vtbl->unknown.AddRef(h);
  g.navigation_handler = h;
  t->value = 1;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_frame_navigation_starting(wv::WebView*, wv::NavigationStartingHandler* h,
                                                        wv::EventRegistrationToken* t) {
  h->vtbl->unknown.AddRef(h);
  g.frame_navigation_handler = h;
  t->value = 5;
  return S_OK;
}
// The completion handler is never invoked; only the script text is kept.
HRESULT STDMETHODCALLTYPE add_script(wv::WebView*, LPCWSTR script, IUnknown*) {
  g.scripts.emplace_back(script);
  return S_OK;
}
// Executed scripts are dropped, and their handler is never invoked.
HRESULT STDMETHODCALLTYPE execute_script(wv::WebView*, LPCWSTR, IUnknown*) {
  return S_OK;
}
HRESULT STDMETHODCALLTYPE post_json(wv::WebView*, LPCWSTR json) {
  g.posted.emplace_back(json);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_message(wv::WebView*, wv::WebMessageReceivedHandler* h,
                                      wv::EventRegistrationToken* t) {
  h->vtbl->unknown.AddRef(h);
  g.message_handler = h;
  t->value = 2;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE remove_token(wv::WebView*, wv::EventRegistrationToken) {
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_new_window(wv::WebView*, wv::NewWindowRequestedHandler* h,
                                         wv::EventRegistrationToken* t) {
  h->vtbl->unknown.AddRef(h);
  g.new_window_handler = h;
  t->value = 3;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_resource(wv::WebView*, wv::WebResourceRequestedHandler* h,
                                       wv::EventRegistrationToken* t) {
  h->vtbl->unknown.AddRef(h);
  g.resource_handler = h;
  t->value = 4;
  return S_OK;
}
// The URI and its context are appended side by side, keeping `filters` and `filter_contexts` the
// same length.
HRESULT STDMETHODCALLTYPE add_filter(wv::WebView*, LPCWSTR uri, int context) {
  g.filters.emplace_back(uri);
  g.filter_contexts.push_back(context);
  return S_OK;
}
wv::WebViewVtbl make_webview_vtbl() {
  // Value-initialised, so every slot not assigned below stays null. Slots are set by name here,
  // not by position as in settings_vtbl.
  wv::WebViewVtbl v{};
  v.unknown = unknown_slots<wv::WebView>();
  v.get_Settings = &get_settings;
  v.Navigate = &navigate;
  v.add_NavigationStarting = &add_navigation_starting;
  v.add_FrameNavigationStarting = &add_frame_navigation_starting;
  v.AddScriptToExecuteOnDocumentCreated = &add_script;
  v.ExecuteScript = &execute_script;
  v.PostWebMessageAsJson = &post_json;
  v.add_WebMessageReceived = &add_message;
  v.remove_WebMessageReceived = &remove_token;
  v.add_NewWindowRequested = &add_new_window;
  v.add_WebResourceRequested = &add_resource;
  v.remove_WebResourceRequested = &remove_token;
  v.AddWebResourceRequestedFilter = &add_filter;
  return v;
}
// Built once when the DLL is loaded, before any export can run.
const wv::WebViewVtbl webview_vtbl = make_webview_vtbl();
// The one web view handed out by get_webview and passed as the sender to every event the exports
// raise.
wv::WebView webview{{&webview_vtbl}};

// Controller.
HRESULT STDMETHODCALLTYPE put_visible(wv::Controller*, BOOL v) {
  g.visible = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_bounds(wv::Controller*, RECT r) {
  // Stored whole; standin_number 6 and 7 derive the size from it, so {10, 20, 810, 620} gives 800
  // by 600.
  g.bounds = r;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notify_moved(wv::Controller*) {
  // Accepted and ignored.
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus(wv::Controller*, int) {
  ++g.focus_moves;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE close_controller(wv::Controller*) {
  ++g.closed;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_webview(wv::Controller*, wv::WebView** out) {
  *out = &webview;
  return S_OK;
}
wv::ControllerVtbl make_controller_vtbl() {
  wv::ControllerVtbl v{};
  v.unknown = unknown_slots<wv::Controller>();
  v.put_IsVisible = &put_visible;
  v.put_Bounds = &put_bounds;
  v.MoveFocus = &move_focus;
  v.NotifyParentWindowPositionChanged = &notify_moved;
  v.Close = &close_controller;
  v.get_CoreWebView2 = &get_webview;
  return v;
}
const wv::ControllerVtbl controller_vtbl = make_controller_vtbl();
wv::Controller controller{{&controller_vtbl}};

// Environment.
HRESULT STDMETHODCALLTYPE create_controller(wv::Environment*, HWND parent,
                                            wv::ControllerCompletedHandler* h) {
  // Completes inside the call: the handler runs with the one shared controller before
  // create_controller returns, and its HRESULT becomes this call's result.
  g.parent = parent;
  return h->vtbl->Invoke(h, S_OK, &controller);
}
HRESULT STDMETHODCALLTYPE create_response(wv::Environment*, IStream* content, int status, LPCWSTR,
                                          LPCWSTR headers, wv::WebResourceResponse** out) {
  auto* response = new Response;  // kept: one per request, a test makes few
  response->vtbl = &response_vtbl;
  response->status = status;
  response->headers = headers;
  // Reads in 4096-byte chunks until a read fails or returns nothing. A 10000-byte body takes reads
  // of 4096, 4096 and 1808, then one of 0.
  char chunk[4096];
  ULONG got = 0;
  LARGE_INTEGER zero{};
  // Rewinding means the body is read from the start, whatever position the stream was left at.
  content->Seek(zero, STREAM_SEEK_SET, nullptr);
  while (SUCCEEDED(content->Read(chunk, sizeof(chunk), &got)) && got > 0) response->body.append(chunk, got);
  *out = response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE browser_version(wv::Environment*, LPWSTR* out) {
  *out = co_string(L"86.0.616.0");
  return S_OK;
}
// Positional like settings_vtbl; the final braced pair is left null.
const wv::EnvironmentVtbl environment_vtbl = {unknown_slots<wv::Environment>(),
                                              &create_controller,
                                              &create_response,
                                              &browser_version,
                                              {nullptr, nullptr}};
wv::Environment environment{{&environment_vtbl}};

// Event arguments, one of each, filled per call.
struct RequestObject : wv::WebResourceRequest {
  // Derives from the ABI struct, so `self` can be cast back to reach `uri`. The creator must set
  // the vtable pointer, as standin_request does.
  std::wstring uri;
};
HRESULT STDMETHODCALLTYPE request_uri(wv::WebResourceRequest* self, LPWSTR* out) {
  *out = co_string(static_cast<RequestObject*>(self)->uri);
  return S_OK;
}
wv::WebResourceRequestVtbl make_request_vtbl() {
  wv::WebResourceRequestVtbl v{};
  v.unknown = unknown_slots<wv::WebResourceRequest>();
  v.get_Uri = &request_uri;
  return v;
}
const wv::WebResourceRequestVtbl request_vtbl = make_request_vtbl();

struct ResourceArgs : wv::WebResourceRequestedArgs {
  // `response` stays null unless the shell calls put_Response, which is how standin_request tells
  // a handled request from an unhandled one.
  RequestObject* request = nullptr;
  Response* response = nullptr;
};
HRESULT STDMETHODCALLTYPE args_request(wv::WebResourceRequestedArgs* self, wv::WebResourceRequest** out) {
  *out = static_cast<ResourceArgs*>(self)->request;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(wv::WebResourceRequestedArgs* self, wv::WebResourceResponse* r) {
  static_cast<ResourceArgs*>(self)->response = static_cast<Response*>(r);
  return S_OK;
}
// Positional; only the request getter and put_Response are provided.
const wv::WebResourceRequestedArgsVtbl resource_args_vtbl = {unknown_slots<wv::WebResourceRequestedArgs>(),
                                                             &args_request,
                                                             nullptr,
                                                             &args_put_response,
                                                             nullptr,
                                                             nullptr};

// A message as the page posts it: a string (the bridge's call), or, with `is_string` false, any other value
// given as its JSON text.
struct MessageArgs : wv::WebMessageReceivedArgs {
  // source is the origin handed to the handler; text is the string value; json is the value's JSON
  // text.
  std::wstring source;
  std::wstring json;
  std::wstring text;
  bool is_string = true;
};
HRESULT STDMETHODCALLTYPE message_source(wv::WebMessageReceivedArgs* self, LPWSTR* out) {
  *out = co_string(static_cast<MessageArgs*>(self)->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_json(wv::WebMessageReceivedArgs* self, LPWSTR* out) {
  *out = co_string(static_cast<MessageArgs*>(self)->json);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_string(wv::WebMessageReceivedArgs* self, LPWSTR* out) {
  const auto* args = static_cast<MessageArgs*>(self);
  if (!args->is_string) {
    *out = nullptr;
    return E_INVALIDARG;  // as the runtime answers for a message that is not a string
  }
  *out = co_string(args->text);
  return S_OK;
}
const wv::WebMessageReceivedArgsVtbl message_args_vtbl = {unknown_slots<wv::WebMessageReceivedArgs>(),
                                                          &message_source, &message_json, &message_string};

// `cancel` starts FALSE, so a handler that never calls put_Cancel lets the navigation go.
struct NavigationArgs : wv::NavigationStartingArgs {
  std::wstring uri;
  BOOL cancel = FALSE;
};
HRESULT STDMETHODCALLTYPE navigation_uri(wv::NavigationStartingArgs* self, LPWSTR* out) {
  *out = co_string(static_cast<NavigationArgs*>(self)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_cancel(wv::NavigationStartingArgs* self, BOOL cancel) {
  static_cast<NavigationArgs*>(self)->cancel = cancel;
  return S_OK;
}
wv::NavigationStartingArgsVtbl make_navigation_vtbl() {
  wv::NavigationStartingArgsVtbl v{};
  v.unknown = unknown_slots<wv::NavigationStartingArgs>();
  v.get_Uri = &navigation_uri;
  v.put_Cancel = &navigation_cancel;
  return v;
}
const wv::NavigationStartingArgsVtbl navigation_args_vtbl = make_navigation_vtbl();

// `handled` starts FALSE, so a handler that never calls put_Handled leaves the new window
// unhandled.
struct NewWindowArgs : wv::NewWindowRequestedArgs {
  std::wstring uri;
  BOOL handled = FALSE;
};
HRESULT STDMETHODCALLTYPE new_window_uri(wv::NewWindowRequestedArgs* self, LPWSTR* out) {
  *out = co_string(static_cast<NewWindowArgs*>(self)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_handled(wv::NewWindowRequestedArgs* self, BOOL handled) {
  static_cast<NewWindowArgs*>(self)->handled = handled;
  return S_OK;
}
wv::NewWindowRequestedArgsVtbl make_new_window_vtbl() {
  wv::NewWindowRequestedArgsVtbl v{};
  v.unknown = unknown_slots<wv::NewWindowRequestedArgs>();
  v.get_Uri = &new_window_uri;
  v.put_Handled = &new_window_handled;
  return v;
}
const wv::NewWindowRequestedArgsVtbl new_window_args_vtbl = make_new_window_vtbl();

}  // namespace

extern "C" {

// The entry point the shell calls to start an environment; the leading bool and the options object
// are ignored. It records the runtime type and the folder (empty for null), then invokes the
// handler before returning and hands back the handler's HRESULT.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, int runtime_type, PCWSTR user_data_folder, IUnknown*,
                                                wv::EnvironmentCompletedHandler* handler) {
  g.runtime_type = runtime_type;
  g.user_data_folder = user_data_folder != nullptr ? user_data_folder : L"";
  // KESTRAV_STANDIN_FAIL=environment plays a runtime that fails to start after accepting the call.
  wchar_t fail[32];
  if (GetEnvironmentVariableW(L"KESTRAV_STANDIN_FAIL", fail, 32) > 0 &&
      std::wstring(fail) == L"environment") {
    return handler->vtbl->Invoke(handler, E_FAIL, nullptr);
  }
  return handler->vtbl->Invoke(handler, S_OK, &environment);
}

// A request from the page; the body's length, or -1 when the shell gave no response.
__declspec(dllexport) int standin_request(const wchar_t* uri, int* status, wchar_t* headers,
                                          int headers_capacity, char* body, int body_capacity) {
  if (g.resource_handler == nullptr) return -1;
  // The request and its args live only on this stack frame, for the synchronous Invoke, and are
  // gone once this function returns.
  RequestObject request;
  request.vtbl = &request_vtbl;
  request.uri = uri;
  ResourceArgs args;
  args.vtbl = &resource_args_vtbl;
  args.request = &request;
  g.resource_handler->vtbl->Invoke(g.resource_handler, &webview, &args);
  // Null when the handler returned without calling put_Response.
  if (args.response == nullptr) return -1;
  *status = args.response->status;
  copy_out(args.response->headers, headers, headers_capacity);
  // The body is cut to body_capacity and not terminated, but its full size is returned: a return
  // above the capacity means the copy was cut. The headers follow copy_out's rules.
  const std::size_t n =
      std::min<std::size_t>(args.response->body.size(), static_cast<std::size_t>(body_capacity));
  std::memcpy(body, args.response->body.data(), n);
  return static_cast<int>(args.response->body.size());
}

// `text` is posted as a string; with `is_string` 0 it is the JSON text of some other value.
__declspec(dllexport) void standin_message(const wchar_t* source, const wchar_t* text, int is_string) {
  // With no handler registered, the message is dropped without a trace.
  if (g.message_handler == nullptr) return;
  MessageArgs args;
  args.vtbl = &message_args_vtbl;
  args.source = source;
  args.is_string = is_string != 0;
  args.text = text;
  args.json = text;  // for a string the runtime would give it quoted; the shell does not ask
  g.message_handler->vtbl->Invoke(g.message_handler, &webview, &args);
}

// The oldest message the shell posted to the page; its length, or -1 when none is left.
__declspec(dllexport) int standin_take_posted(wchar_t* out, int capacity) {
  if (g.posted.empty()) return -1;
  const int length = copy_out(g.posted.front(), out, capacity);
  // The message is removed whether or not it fit, so each call yields the next one.
  g.posted.pop_front();
  return length;
}

// 1 when the shell cancelled the navigation, 0 when it let it go, -1 without a handler.
__declspec(dllexport) int standin_navigation(const wchar_t* uri) {
  if (g.navigation_handler == nullptr) return -1;
  NavigationArgs args;
  args.vtbl = &navigation_args_vtbl;
  args.uri = uri;
  // The handler runs synchronously; its put_Cancel call, if any, has landed in `args` by the time
  // it returns.
  g.navigation_handler->vtbl->Invoke(g.navigation_handler, &webview, &args);
  return args.cancel ? 1 : 0;
}

// The same for a child frame's navigation (FrameNavigationStarting).
__declspec(dllexport) int standin_frame_navigation(const wchar_t* uri) {
  if (g.frame_navigation_handler == nullptr) return -1;
  NavigationArgs args;
  args.vtbl = &navigation_args_vtbl;
  args.uri = uri;
  // This uses the handler registered through add_FrameNavigationStarting, separate from the top
  // frame's handler.
  g.frame_navigation_handler->vtbl->Invoke(g.frame_navigation_handler, &webview, &args);
  return args.cancel ? 1 : 0;
}

// 1 when the shell handled (refused) the new window, 0 when not, -1 without a handler.
__declspec(dllexport) int standin_new_window(const wchar_t* uri) {
  if (g.new_window_handler == nullptr) return -1;
  NewWindowArgs args;
  args.vtbl = &new_window_args_vtbl;
  args.uri = uri;
  // A handler that never calls put_Handled leaves `handled` FALSE, and this returns 0.
  g.new_window_handler->vtbl->Invoke(g.new_window_handler, &webview, &args);
  return args.handled ? 1 : 0;
}

// Texts the shell handed over: 0 navigated URL, 1 first injected script, 2 user data folder, 3 first filter.
__declspec(dllexport) int standin_text(int which, wchar_t* out, int capacity) {
  // Any `which` outside 0 to 3, and an empty script or filter list, copies the empty string and
  // returns 0.
  const std::wstring empty;
  const std::wstring& text = which == 0   ? g.navigated
                             : which == 1 ? (g.scripts.empty() ? empty : g.scripts.front())
                             : which == 2 ? g.user_data_folder
                             : which == 3 ? (g.filters.empty() ? empty : g.filters.front())
                                          : empty;
  return copy_out(text, out, capacity);
}

// Numbers: 0 scripts injected before navigation, 1 runtime type, 2 web messages enabled, 3 host objects
// allowed, 4 zoom enabled, 5 visible, 6 bounds width, 7 bounds height, 8 filter context, 9 controller closes,
// 10 focus moves into the web view.
__declspec(dllexport) long long standin_number(int which) {
  // An unknown `which` returns -1, the same value an unset flag reports. Case 8 gives only the
  // first filter's context.
  switch (which) {
    case 0:
      return static_cast<long long>(g.scripts_before_navigation);
    case 1:
      return g.runtime_type;
    case 2:
      return g.web_messages_enabled;
    case 3:
      return g.host_objects_allowed;
    case 4:
      return g.zoom_enabled;
    case 5:
      return g.visible;
    case 6:
      // The width comes from right minus left: bounds {0, 0, 1024, 768} give 1024 here and 768 for
      // case 7.
      return g.bounds.right - g.bounds.left;
    case 7:
      return g.bounds.bottom - g.bounds.top;
    case 8:
      return g.filter_contexts.empty() ? -1 : g.filter_contexts.front();
    case 9:
      return g.closed;
    case 10:
      return g.focus_moves;
    default:
      return -1;
  }
}

}  // extern "C"
