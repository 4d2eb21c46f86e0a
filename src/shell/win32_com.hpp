// COM plumbing of the Windows shell: the owner of one interface pointer (of our own WebView2 declarations in
// win32_webview2_abi.hpp or of the system's headers), the owners of what a callee allocated for us, and the
// callback object every WebView2 handler interface is implemented with. Windows-only; everything runs on the
// shell's thread (an STA).
#pragma once

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "shell/shell_core.hpp"
#include "shell/win32_webview2_abi.hpp"
#include "util/hex.hpp"

namespace kestrav::shell::win32 {

// "HRESULT 0x80070002": a failed COM call as the shell reports it.
inline std::string hresult_text(HRESULT result) {
  return "HRESULT 0x" + hex_text(static_cast<std::uint32_t>(result), 8);
}

// Our ABI declarations are C structs with a `vtbl`; the system's interfaces (shobjidl.h) are C++ classes.
template <class T>
void com_add_ref(T* p) {
  if constexpr (requires { p->vtbl; }) {
    p->vtbl->unknown.AddRef(p);
  } else {
    p->AddRef();
  }
}
template <class T>
void com_release(T* p) {
  if constexpr (requires { p->vtbl; }) {
    p->vtbl->unknown.Release(p);
  } else {
    p->Release();
  }
}

// Owner of one COM interface pointer.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* adopted) : m_p(adopted) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }
  ~ComRef() { reset(); }
  void reset() {
    if (T* p = std::exchange(m_p, nullptr)) com_release(p);
  }
  // A second owner of a pointer someone else holds (a callback's argument).
  static ComRef share(T* p) {
    if (p != nullptr) com_add_ref(p);
    return ComRef(p);
  }
  T* get() const { return m_p; }
  // For an out-parameter: whatever was held is released first.
  T** out() {
    reset();
    return &m_p;
  }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

struct CoTaskFree {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskFree>;

// The text of a string the runtime allocated with CoTaskMemAlloc, which is freed here; empty for null.
inline std::wstring take(wchar_t* text) {
  const CoTaskString owned(text);
  return owned ? std::wstring(owned.get()) : std::wstring();
}

struct StreamRelease {
  void operator()(IStream* stream) const { stream->Release(); }
};
using OwnedStream = std::unique_ptr<IStream, StreamRelease>;

// A COM callback object for the two-argument Invoke of every handler interface, calling a std::function.
// Nothing escapes into the runtime: a failure inside answers E_FAIL.
template <class Iface, const GUID& Iid, class A, class B>
class Callback final : public Iface {
 public:
  using Fn = std::function<HRESULT(A, B)>;
  static Iface* create(Fn fn) { return new Callback(std::move(fn)); }

 private:
  using Vtbl = std::remove_cv_t<std::remove_pointer_t<decltype(Iface::vtbl)>>;
  explicit Callback(Fn fn) : m_fn(std::move(fn)) { this->vtbl = &table; }

  static HRESULT STDMETHODCALLTYPE query(Iface* self, REFIID iid, void** out) {
    if (IsEqualGUID(iid, Iid) || IsEqualGUID(iid, webview2::iid_unknown)) {
      *out = self;
      add_ref(self);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Iface* self) { return ++static_cast<Callback*>(self)->m_refs; }
  static ULONG STDMETHODCALLTYPE release(Iface* self) {
    auto* callback = static_cast<Callback*>(self);
    const ULONG left = --callback->m_refs;
    if (left == 0) delete callback;
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Iface* self, A a, B b) {
    HRESULT result = E_FAIL;
    guarded("WebView2 callback", [&] { result = static_cast<Callback*>(self)->m_fn(a, b); });
    return result;
  }

  static constexpr Vtbl table = {{&query, &add_ref, &release}, &invoke};
  std::atomic<ULONG> m_refs{1};
  Fn m_fn;
};

}  // namespace kestrav::shell::win32
