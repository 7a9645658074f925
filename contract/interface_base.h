#pragma once

// The base of every interface that crosses the plug-in boundary: IUnknown with its three
// slots, interface ids, a reference-holding pointer, and the two implementation bases
// (reference-counted and not).
//
// Binary rules of every interface here and in the other contract headers:
// - an interface is an abstract class whose virtual functions stand in the documented slot
//   order, IUnknown's three first; slots are appended, never reordered or removed;
// - no virtual destructor: an object goes away through Release (or its owner);
// - no overloaded virtual functions: each overload has a name of its own;
// - texts are UTF-8: input texts std::string_view (valid only during the call), results
//   std::string; arrays of texts std::vector<std::string>;
// - no exception should leave an operation; the host guards every call into a plug-in all
//   the same and logs what escapes.
// All of this holds because the host and every plug-in are built by one toolchain against
// the same shared libraries.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/guid.h"

namespace quillan::contract {

using foundation::TGUID;

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// {00000000-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  static constexpr const TGUID& IID = IID_IUnknown;

  // S_OK and *Obj set (with a reference taken) when the object implements Iid;
  // E_NOINTERFACE and *Obj null otherwise.
  virtual HRESULT QueryInterface(const TGUID& Iid, void** Obj) = 0;  // slot 0
  virtual std::int32_t AddRef() = 0;                                  // slot 1
  // The object frees itself when the count reaches 0.
  virtual std::int32_t Release() = 0;  // slot 2

 protected:
  ~IUnknown() = default;
};

// Holds one reference to an interface: taking a raw pointer adds a reference, and the
// reference is released when the holder lets go. Header-only, the same in every module.
template <class T>
class TInterfacePtr {
 public:
  TInterfacePtr() noexcept = default;
  TInterfacePtr(std::nullptr_t) noexcept {}
  // Adds a reference (a freshly made TInterfacedObject starts at 0, so this makes it 1).
  TInterfacePtr(T* p) noexcept : FPtr(p) {
    if (FPtr != nullptr) FPtr->AddRef();
  }
  TInterfacePtr(const TInterfacePtr& o) noexcept : TInterfacePtr(o.FPtr) {}
  TInterfacePtr(TInterfacePtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  ~TInterfacePtr() { Reset(); }
  TInterfacePtr& operator=(TInterfacePtr o) noexcept {
    std::swap(FPtr, o.FPtr);
    return *this;
  }

  // Takes over a reference the caller already holds (no AddRef).
  static TInterfacePtr Adopt(T* p) noexcept {
    TInterfacePtr r;
    r.FPtr = p;
    return r;
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(FPtr, nullptr); }
  void Reset() noexcept {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }

  T* Get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  friend bool operator==(const TInterfacePtr& a, const TInterfacePtr& b) noexcept { return a.FPtr == b.FPtr; }

 private:
  T* FPtr = nullptr;
};

// Another interface of the same object, or null.
template <class T, class U>
TInterfacePtr<T> QueryInterfaceAs(U* obj) noexcept {
  void* out = nullptr;
  if (obj == nullptr || obj->QueryInterface(T::IID, &out) != S_OK) return nullptr;
  return TInterfacePtr<T>::Adopt(static_cast<T*>(out));
}

namespace detail {
// QueryInterface over a list of implemented interfaces; IUnknown answers with the first.
template <class Self, class First, class... Rest>
HRESULT FindInterface(Self* self, const TGUID& iid, void** obj) noexcept {
  if (obj == nullptr) return E_POINTER;
  *obj = nullptr;
  if (iid == IID_IUnknown) {
    *obj = static_cast<IUnknown*>(static_cast<First*>(self));
    return S_OK;
  }
  const auto match = [&](const TGUID& candidate, void* as) {
    if (iid != candidate) return false;
    *obj = as;
    return true;
  };
  const bool found = match(First::IID, static_cast<First*>(self)) ||
                     (match(Rest::IID, static_cast<Rest*>(self)) || ...);
  return found ? S_OK : E_NOINTERFACE;
}
}  // namespace detail

// A reference-counted implementation of Interfaces (each with a static IID): the count
// starts at 0 and the object deletes itself when Release brings it back to 0.
template <class... Interfaces>
class TInterfacedObject : public Interfaces... {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  HRESULT QueryInterface(const TGUID& Iid, void** Obj) override {
    const HRESULT r = detail::FindInterface<TInterfacedObject, Interfaces...>(this, Iid, Obj);
    if (r == S_OK) AddRef();
    return r;
  }
  std::int32_t AddRef() override { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Release() override {
    const std::int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  std::int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }

 protected:
  // The implementation's destructor is virtual; the interfaces' are not (see above).
  virtual ~TInterfacedObject() = default;

 private:
  std::atomic<std::int32_t> FRefCount{0};
};

// An implementation of Interfaces whose reference counting does nothing: QueryInterface
// answers S_OK for an implemented interface and E_NOINTERFACE otherwise; AddRef and
// Release return -1. Its owner frees it; holders must not keep it beyond what the owner
// promises (the host's wrapper lives as long as the source object, an IXML for one call).
template <class... Interfaces>
class TNonRefCountedObject : public Interfaces... {
 public:
  TNonRefCountedObject() = default;
  TNonRefCountedObject(const TNonRefCountedObject&) = delete;
  TNonRefCountedObject& operator=(const TNonRefCountedObject&) = delete;
  virtual ~TNonRefCountedObject() = default;

  HRESULT QueryInterface(const TGUID& Iid, void** Obj) override {
    return detail::FindInterface<TNonRefCountedObject, Interfaces...>(this, Iid, Obj);
  }
  std::int32_t AddRef() override { return -1; }
  std::int32_t Release() override { return -1; }
};

}  // namespace quillan::contract
