// The few WebView2 COM interfaces the Windows shell uses, declared here because the SDK is not available to
// this build. Every interface is a vtable of exactly its full size; methods the shell never calls are
// pointer-sized placeholders. Slot indices count IUnknown's three methods as 0 to 2, and every slot the shell
// or the test stand-in touches is static_asserted below: a wrong slot would be mirrored by the stand-in
// runtime, so these asserts are the only guard against a transcription error. All IIDs live here.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kestrav::webview2 {

// Filled by each add_ method and passed back by value to the matching remove_ method to unregister
// that one handler. Its value is never interpreted here.
struct EventRegistrationToken {
  std::int64_t value;
};

// Resource contexts for AddWebResourceRequestedFilter.
inline constexpr int resource_context_all = 0;
// Reasons for MoveFocus.
inline constexpr int move_focus_programmatic = 0;

// IIDs, in the order of the table of interfaces below.
inline constexpr GUID iid_unknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Interfaces are asked for by these identities, so each one must name exactly the interface whose
// vtable is declared for it below.
inline constexpr GUID iid_environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID iid_controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID iid_webview = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID iid_settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID iid_web_resource_requested_args = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr GUID iid_web_resource_request = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr GUID iid_web_resource_response = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr GUID iid_web_message_received_args = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr GUID iid_navigation_starting_args = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr GUID iid_new_window_requested_args = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr GUID iid_environment_completed_handler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID iid_controller_completed_handler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID iid_web_message_received_handler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID iid_web_resource_requested_handler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID iid_navigation_starting_handler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID iid_new_window_requested_handler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

// Declared ahead because the vtables name each other's object types: the environment's vtable, for
// one, takes a ControllerCompletedHandler.
struct Environment;
struct Controller;
struct WebView;
struct Settings;
struct WebResourceRequestedArgs;
struct WebResourceRequest;
struct WebResourceResponse;
struct WebMessageReceivedArgs;
struct NavigationStartingArgs;
struct NewWindowRequestedArgs;
struct EnvironmentCompletedHandler;
struct ControllerCompletedHandler;
struct WebMessageReceivedHandler;
struct WebResourceRequestedHandler;
struct NavigationStartingHandler;
struct NewWindowRequestedHandler;

using Slot = void*;  // a method the shell never calls

// Holds the three IUnknown entries as one member, so every vtable starts with slots 0 to 2. Self
// only types the first parameter, so the layout is the same for every interface.
template <class Self>
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self* self, REFIID iid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self* self);
  ULONG(STDMETHODCALLTYPE* Release)(Self* self);
};

// Every object is a pointer to its vtable first.
template <class Vtbl>
struct ComObject {
  // A raw pointer from the runtime is read as this: the vtable pointer at offset zero, with
  // nothing after it read by the shell. A call is written obj->vtbl->Method(obj, ...).
  const Vtbl* vtbl;
};

// Eight slots: IUnknown at 0 to 2, the three named methods at 3 to 5, and two trailing
// placeholders.
struct EnvironmentVtbl {
  UnknownSlots<Environment> unknown;
  // The controller is not returned here: it reaches the handler's Invoke together with an HRESULT.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (Environment*, HWND parent, ControllerCompletedHandler*);
  // The response made here is what WebResourceRequestedArgs::put_Response takes.
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
  (Environment*, IStream* content, int status_code, LPCWSTR reason, LPCWSTR headers,
   WebResourceResponse** out);
  HRESULT(STDMETHODCALLTYPE* get_BrowserVersionString)(Environment*, LPWSTR* version);
  // Placeholders for slots 6 and 7, kept so the table reaches its full size of eight pointers.
  Slot slots_6_7[2];
};
struct Environment : ComObject<EnvironmentVtbl> {};

// Twenty-six slots, of which six are named. Each placeholder array is sized so the next named
// method lands on its index.
struct ControllerVtbl {
  UnknownSlots<Controller> unknown;
  Slot slot_3;
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Controller*, BOOL visible);
  Slot slot_5;
  // The RECT is passed by value. Changing it to a pointer would change how the call passes its
  // arguments.
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller*, RECT bounds);
  // Slots 7 to 11, five entries between put_Bounds and MoveFocus.
  Slot slots_7_11[5];
  // The reason is an int, such as move_focus_programmatic above.
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller*, int reason);
  // Ten placeholders, slots 13 to 22, so NotifyParentWindowPositionChanged lands on 23.
  Slot slots_13_22[10];
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller*);
  HRESULT(STDMETHODCALLTYPE* Close)(Controller*);
  // The last slot of the table, 25. The web view is reached only through the controller.
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller*, WebView** webview);
};
struct Controller : ComObject<ControllerVtbl> {};

// The largest table has 61 slots, of which thirteen are named. Each gap array's name gives the
// first and last index it covers, and its length must equal that span.
struct WebViewVtbl {
  UnknownSlots<WebView> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView*, Settings** settings);
  Slot slot_4;
  HRESULT(STDMETHODCALLTYPE* Navigate)(WebView*, LPCWSTR uri);
  Slot slot_6;
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
  (WebView*, NavigationStartingHandler*, EventRegistrationToken*);
  // Slots 8 to 16, nine entries, so add_FrameNavigationStarting lands on 17.
  Slot slots_8_16[9];
  // Navigation of child frames; the same handler and argument interfaces as NavigationStarting.
  HRESULT(STDMETHODCALLTYPE* add_FrameNavigationStarting)
  (WebView*, NavigationStartingHandler*, EventRegistrationToken*);
  // Slots 18 to 26, nine entries.
  Slot slots_18_26[9];
  // The completion handler is typed as plain IUnknown, since no interface for it is declared here.
  // ExecuteScript at 29 takes the same kind.
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
  (WebView*, LPCWSTR script, IUnknown* handler);
  Slot slot_28;
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)(WebView*, LPCWSTR script, IUnknown* handler);
  // Slots 30 and 31.
  Slot slots_30_31[2];
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(WebView*, LPCWSTR json);
  Slot slot_33;
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
  (WebView*, WebMessageReceivedHandler*, EventRegistrationToken*);
  // Takes by value the token that add_WebMessageReceived, in the slot just before, filled.
  HRESULT(STDMETHODCALLTYPE* remove_WebMessageReceived)(WebView*, EventRegistrationToken);
  // Slots 36 to 43, eight entries.
  Slot slots_36_43[8];
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
  (WebView*, NewWindowRequestedHandler*, EventRegistrationToken*);
  // Slots 45 to 54, ten entries, so the web-resource trio starts at 55.
  Slot slots_45_54[10];
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)
  (WebView*, WebResourceRequestedHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_WebResourceRequested)(WebView*, EventRegistrationToken);
  // The context is an int, such as resource_context_all above.
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(WebView*, LPCWSTR uri, int context);
  // Three trailing placeholders, 58 to 60, that bring the table to its full size of 61.
  Slot slots_58_60[3];
};
struct WebView : ComObject<WebViewVtbl> {};

// Each named setter sits at an even index from 4 to 20, and each placeholder at an odd index from
// 3 to 19. The table ends on the last setter, at 20.
struct SettingsVtbl {
  UnknownSlots<Settings> unknown;
  Slot slot_3;
  HRESULT(STDMETHODCALLTYPE* put_IsScriptEnabled)(Settings*, BOOL);
  Slot slot_5;
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(Settings*, BOOL);
  Slot slot_7;
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultScriptDialogsEnabled)(Settings*, BOOL);
  Slot slot_9;
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(Settings*, BOOL);
  Slot slot_11;
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Settings*, BOOL);
  Slot slot_13;
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Settings*, BOOL);
  Slot slot_15;
  HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(Settings*, BOOL);
  Slot slot_17;
  HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(Settings*, BOOL);
  Slot slot_19;
  HRESULT(STDMETHODCALLTYPE* put_IsBuiltInErrorPageEnabled)(Settings*, BOOL);
};
struct Settings : ComObject<SettingsVtbl> {};

// Eight slots with no gap: each of 3 to 7 is named.
struct WebResourceRequestedArgsVtbl {
  UnknownSlots<WebResourceRequestedArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Request)(WebResourceRequestedArgs*, WebResourceRequest** request);
  HRESULT(STDMETHODCALLTYPE* get_Response)(WebResourceRequestedArgs*, WebResourceResponse** response);
  HRESULT(STDMETHODCALLTYPE* put_Response)(WebResourceRequestedArgs*, WebResourceResponse* response);
  // The deferral comes back as plain IUnknown, since no interface for it is declared here.
  HRESULT(STDMETHODCALLTYPE* GetDeferral)(WebResourceRequestedArgs*, IUnknown** deferral);
  HRESULT(STDMETHODCALLTYPE* get_ResourceContext)(WebResourceRequestedArgs*, int* context);
};
struct WebResourceRequestedArgs : ComObject<WebResourceRequestedArgsVtbl> {};

// Only the URI at 3 and the headers at 9 are reachable. Slots 4 to 8 are placeholders.
struct WebResourceRequestVtbl {
  UnknownSlots<WebResourceRequest> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(WebResourceRequest*, LPWSTR* uri);
  Slot slots_4_8[5];
  // The headers come back as plain IUnknown; no interface for them is declared here.
  HRESULT(STDMETHODCALLTYPE* get_Headers)(WebResourceRequest*, IUnknown** headers);
};
struct WebResourceRequest : ComObject<WebResourceRequestVtbl> {};

// Created by the environment; the shell only hands it over and releases it.
struct WebResourceResponseVtbl {
  // Only the three IUnknown slots are declared, so nothing but QueryInterface, AddRef and Release
  // can be called through this table. Its size is not asserted below.
  UnknownSlots<WebResourceResponse> unknown;
};
struct WebResourceResponse : ComObject<WebResourceResponseVtbl> {};

// Six slots, all of them named.
struct WebMessageReceivedArgsVtbl {
  UnknownSlots<WebMessageReceivedArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Source)(WebMessageReceivedArgs*, LPWSTR* source);
  HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)(WebMessageReceivedArgs*, LPWSTR* json);
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(WebMessageReceivedArgs*, LPWSTR* text);
};
struct WebMessageReceivedArgs : ComObject<WebMessageReceivedArgsVtbl> {};

// Ten slots: get_Uri at 3, put_Cancel at 8, and placeholders at 4 to 7 and 9.
struct NavigationStartingArgsVtbl {
  UnknownSlots<NavigationStartingArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NavigationStartingArgs*, LPWSTR* uri);
  Slot slots_4_7[4];
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(NavigationStartingArgs*, BOOL cancel);
  Slot slot_9;
};
struct NavigationStartingArgs : ComObject<NavigationStartingArgsVtbl> {};

// Eleven slots: get_Uri at 3, put_Handled at 6, and placeholders at 4, 5 and 7 to 10.
struct NewWindowRequestedArgsVtbl {
  UnknownSlots<NewWindowRequestedArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NewWindowRequestedArgs*, LPWSTR* uri);
  Slot slots_4_5[2];
  HRESULT(STDMETHODCALLTYPE* put_Handled)(NewWindowRequestedArgs*, BOOL handled);
  Slot slots_7_10[4];
};
struct NewWindowRequestedArgs : ComObject<NewWindowRequestedArgsVtbl> {};

// The shell passes this handler to the runtime's environment creation, and the runtime calls
// Invoke on it. The table is four slots: IUnknown, then Invoke.
struct EnvironmentCompletedHandlerVtbl {
  UnknownSlots<EnvironmentCompletedHandler> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(EnvironmentCompletedHandler*, HRESULT result, Environment* environment);
};
struct EnvironmentCompletedHandler : ComObject<EnvironmentCompletedHandlerVtbl> {};

// Passed to CreateCoreWebView2Controller, whose result arrives through this Invoke.
struct ControllerCompletedHandlerVtbl {
  UnknownSlots<ControllerCompletedHandler> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(ControllerCompletedHandler*, HRESULT result, Controller* controller);
};
struct ControllerCompletedHandler : ComObject<ControllerCompletedHandlerVtbl> {};

// One template serves all four event handlers: IUnknown, then Invoke(sender, args). They differ
// only in the types of self and args.
template <class Self, class Args>
struct EventHandlerVtbl {
  UnknownSlots<Self> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self*, WebView* sender, Args* args);
};
// Each handler type names itself as Self, so its Invoke receives its own pointer type.
struct WebMessageReceivedHandler
    : ComObject<EventHandlerVtbl<WebMessageReceivedHandler, WebMessageReceivedArgs>> {};
struct WebResourceRequestedHandler
    : ComObject<EventHandlerVtbl<WebResourceRequestedHandler, WebResourceRequestedArgs>> {};
struct NavigationStartingHandler
    : ComObject<EventHandlerVtbl<NavigationStartingHandler, NavigationStartingArgs>> {};
struct NewWindowRequestedHandler
    : ComObject<EventHandlerVtbl<NewWindowRequestedHandler, NewWindowRequestedArgs>> {};

// Slot index of a vtable member.
#define KESTRAV_WV2_SLOT(vtbl, member) (offsetof(vtbl, member) / sizeof(void*))

// Release at 2 shows that the nested IUnknown struct spans exactly slots 0 to 2, the start every
// other index below assumes.
static_assert(KESTRAV_WV2_SLOT(EnvironmentVtbl, unknown.Release) == 2);
static_assert(KESTRAV_WV2_SLOT(EnvironmentVtbl, CreateCoreWebView2Controller) == 3);
static_assert(KESTRAV_WV2_SLOT(EnvironmentVtbl, CreateWebResourceResponse) == 4);
static_assert(KESTRAV_WV2_SLOT(EnvironmentVtbl, get_BrowserVersionString) == 5);
// The size asserts catch a wrong placeholder count at the end of a table, which no slot index
// would reveal.
static_assert(sizeof(EnvironmentVtbl) == 8 * sizeof(void*));

// An index is offsetof divided by the pointer size, so padding or a non-pointer member would skew
// it. Every member here is a pointer or an array of pointers.
static_assert(KESTRAV_WV2_SLOT(ControllerVtbl, put_IsVisible) == 4);
static_assert(KESTRAV_WV2_SLOT(ControllerVtbl, put_Bounds) == 6);
static_assert(KESTRAV_WV2_SLOT(ControllerVtbl, MoveFocus) == 12);
static_assert(KESTRAV_WV2_SLOT(ControllerVtbl, NotifyParentWindowPositionChanged) == 23);
static_assert(KESTRAV_WV2_SLOT(ControllerVtbl, Close) == 24);
static_assert(KESTRAV_WV2_SLOT(ControllerVtbl, get_CoreWebView2) == 25);
static_assert(sizeof(ControllerVtbl) == 26 * sizeof(void*));

// Every named method is checked, so a miscounted gap array shows up as a failed assert at the next
// named slot after it.
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, get_Settings) == 3);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, Navigate) == 5);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, add_NavigationStarting) == 7);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, add_FrameNavigationStarting) == 17);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, AddScriptToExecuteOnDocumentCreated) == 27);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, ExecuteScript) == 29);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, PostWebMessageAsJson) == 32);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, add_WebMessageReceived) == 34);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, remove_WebMessageReceived) == 35);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, add_NewWindowRequested) == 44);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, add_WebResourceRequested) == 55);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, remove_WebResourceRequested) == 56);
static_assert(KESTRAV_WV2_SLOT(WebViewVtbl, AddWebResourceRequestedFilter) == 57);
static_assert(sizeof(WebViewVtbl) == 61 * sizeof(void*));

// These even indices follow from the strict alternation of placeholder and setter in SettingsVtbl.
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_IsScriptEnabled) == 4);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_IsWebMessageEnabled) == 6);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_AreDefaultScriptDialogsEnabled) == 8);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_IsStatusBarEnabled) == 10);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_AreDevToolsEnabled) == 12);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_AreDefaultContextMenusEnabled) == 14);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_AreHostObjectsAllowed) == 16);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_IsZoomControlEnabled) == 18);
static_assert(KESTRAV_WV2_SLOT(SettingsVtbl, put_IsBuiltInErrorPageEnabled) == 20);
static_assert(sizeof(SettingsVtbl) == 21 * sizeof(void*));

// No gaps here, so these five asserts check the order of the members as much as their offsets.
static_assert(KESTRAV_WV2_SLOT(WebResourceRequestedArgsVtbl, get_Request) == 3);
static_assert(KESTRAV_WV2_SLOT(WebResourceRequestedArgsVtbl, get_Response) == 4);
static_assert(KESTRAV_WV2_SLOT(WebResourceRequestedArgsVtbl, put_Response) == 5);
static_assert(KESTRAV_WV2_SLOT(WebResourceRequestedArgsVtbl, GetDeferral) == 6);
static_assert(KESTRAV_WV2_SLOT(WebResourceRequestedArgsVtbl, get_ResourceContext) == 7);
static_assert(sizeof(WebResourceRequestedArgsVtbl) == 8 * sizeof(void*));

static_assert(KESTRAV_WV2_SLOT(WebResourceRequestVtbl, get_Uri) == 3);
static_assert(KESTRAV_WV2_SLOT(WebResourceRequestVtbl, get_Headers) == 9);
static_assert(sizeof(WebResourceRequestVtbl) == 10 * sizeof(void*));

static_assert(KESTRAV_WV2_SLOT(WebMessageReceivedArgsVtbl, get_Source) == 3);
static_assert(KESTRAV_WV2_SLOT(WebMessageReceivedArgsVtbl, get_WebMessageAsJson) == 4);
static_assert(KESTRAV_WV2_SLOT(WebMessageReceivedArgsVtbl, TryGetWebMessageAsString) == 5);
static_assert(sizeof(WebMessageReceivedArgsVtbl) == 6 * sizeof(void*));

// Both named slots and the full size are checked, so the placeholders before and after put_Cancel
// are counted twice over.
static_assert(KESTRAV_WV2_SLOT(NavigationStartingArgsVtbl, get_Uri) == 3);
static_assert(KESTRAV_WV2_SLOT(NavigationStartingArgsVtbl, put_Cancel) == 8);
static_assert(sizeof(NavigationStartingArgsVtbl) == 10 * sizeof(void*));

static_assert(KESTRAV_WV2_SLOT(NewWindowRequestedArgsVtbl, get_Uri) == 3);
static_assert(KESTRAV_WV2_SLOT(NewWindowRequestedArgsVtbl, put_Handled) == 6);
static_assert(sizeof(NewWindowRequestedArgsVtbl) == 11 * sizeof(void*));

// The two completion handlers have their own vtables and are checked separately.
static_assert(KESTRAV_WV2_SLOT(EnvironmentCompletedHandlerVtbl, Invoke) == 3);
static_assert(sizeof(EnvironmentCompletedHandlerVtbl) == 4 * sizeof(void*));
static_assert(KESTRAV_WV2_SLOT(ControllerCompletedHandlerVtbl, Invoke) == 3);
static_assert(sizeof(ControllerCompletedHandlerVtbl) == 4 * sizeof(void*));
// Only one instantiation of EventHandlerVtbl is checked. The other three come from the same
// template, so they share its layout.
static_assert(sizeof(EventHandlerVtbl<WebMessageReceivedHandler, WebMessageReceivedArgs>) ==
              4 * sizeof(void*));

#undef KESTRAV_WV2_SLOT

// The runtime's export (EmbeddedBrowserWebView.dll).
using CreateEnvironmentInternalFn = HRESULT(STDAPICALLTYPE*)(bool check_running_instance, int runtime_type,
                                                             PCWSTR user_data_folder, IUnknown* options,
                                                             EnvironmentCompletedHandler* handler);
// The function type above takes a C++ bool, where the vtable methods take a Win32 BOOL. This
// export name is narrow text because exported symbols are looked up by narrow names.
inline constexpr char create_environment_internal_export[] = "CreateWebViewEnvironmentWithOptionsInternal";
// Passed as runtime_type to CreateEnvironmentInternalFn.
inline constexpr int runtime_type_installed = 0;

}  // namespace kestrav::webview2
