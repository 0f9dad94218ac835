// Engine layer: reference counting, smart pointers and engine strings.
//
// Every object that crosses the engine boundary is reference-counted: it derives
// (virtually) from CefBaseRefCounted, gets its counter from IMPLEMENT_REFCOUNTING, and is
// held through CefRefPtr. An object deletes itself when its last reference goes.
#ifndef TARVIK_RENDER_ENGINE_BASE_H_
#define TARVIK_RENDER_ENGINE_BASE_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // Returns true when this call released the last reference (the object is gone).
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() = default;
};

// Thread-safe counter behind IMPLEMENT_REFCOUNTING.
class CefRefCount {
 public:
  CefRefCount() = default;
  CefRefCount(const CefRefCount&) = delete;
  CefRefCount& operator=(const CefRefCount&) = delete;

  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  bool HasAtLeastOneRef() const { return count_.load(std::memory_order_acquire) > 0; }

 private:
  mutable std::atomic<int> count_{0};
};

#define IMPLEMENT_REFCOUNTING(ClassName)                                           \
 public:                                                                           \
  void AddRef() const override { ref_count_.AddRef(); }                            \
  bool Release() const override {                                                  \
    if (ref_count_.Release()) {                                                    \
      delete static_cast<const ClassName*>(this);                                  \
      return true;                                                                 \
    }                                                                              \
    return false;                                                                  \
  }                                                                                \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); }               \
  bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                                   \
 private:                                                                          \
  CefRefCount ref_count_

// Intrusive smart pointer: one reference for as long as it points at the object.
template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  CefRefPtr(T* p) : ptr_(p) {
    if (ptr_)
      ptr_->AddRef();
  }
  CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.ptr_) {}
  CefRefPtr(CefRefPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  template <class U>
  CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
  template <class U>
  CefRefPtr(CefRefPtr<U>&& other) noexcept : ptr_(other.release_unsafe()) {}
  ~CefRefPtr() {
    if (ptr_)
      ptr_->Release();
  }

  CefRefPtr& operator=(CefRefPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  CefRefPtr& operator=(std::nullptr_t) {
    CefRefPtr().swap(*this);
    return *this;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void swap(CefRefPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

  // Hands the reference over to the caller; for CefRefPtr's own conversions.
  T* release_unsafe() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  T* ptr_ = nullptr;
};

template <class T, class U>
bool operator==(const CefRefPtr<T>& a, const CefRefPtr<U>& b) {
  return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const CefRefPtr<T>& a, const CefRefPtr<U>& b) {
  return a.get() != b.get();
}
template <class T>
bool operator==(const CefRefPtr<T>& a, std::nullptr_t) {
  return !a;
}
template <class T>
bool operator!=(const CefRefPtr<T>& a, std::nullptr_t) {
  return static_cast<bool>(a);
}
template <class T>
bool operator==(std::nullptr_t, const CefRefPtr<T>& a) {
  return !a;
}
template <class T>
bool operator!=(std::nullptr_t, const CefRefPtr<T>& a) {
  return static_cast<bool>(a);
}

// A plain pointer that the callee must not keep.
template <class T>
using CefRawPtr = T*;

// Engine string: UTF-16 code units. Built from UTF-8 (narrow) or UTF-16 text; ToString()
// gives UTF-8. Comparison is code unit by code unit. Copies share one immutable buffer, so
// a large text passed from tree to tree to script is not copied on the way.
class CefString {
 public:
  CefString() = default;
  CefString(const char* utf8);
  CefString(const std::string& utf8);
  CefString(const char16_t* utf16);
  CefString(const std::u16string& utf16) { Assign(std::u16string(utf16)); }
  CefString(std::u16string&& utf16) { Assign(std::move(utf16)); }

  std::string ToString() const;  // UTF-8; an unpaired surrogate becomes U+FFFD
  const std::u16string& ToString16() const { return str_ ? *str_ : Empty(); }
  void FromString(const std::string& utf8);
  void FromString16(const std::u16string& utf16) { Assign(std::u16string(utf16)); }

  bool empty() const { return ToString16().empty(); }
  size_t length() const { return ToString16().length(); }
  size_t size() const { return ToString16().size(); }
  const char16_t* c_str() const { return ToString16().c_str(); }
  void clear() { str_.reset(); }
  int compare(const CefString& other) const { return ToString16().compare(other.ToString16()); }

  friend bool operator==(const CefString& a, const CefString& b) {
    return a.str_ == b.str_ || a.ToString16() == b.ToString16();
  }
  friend bool operator!=(const CefString& a, const CefString& b) { return !(a == b); }
  friend bool operator<(const CefString& a, const CefString& b) {
    return a.ToString16() < b.ToString16();
  }

 private:
  static const std::u16string& Empty() {
    static const std::u16string empty;
    return empty;
  }
  void Assign(std::u16string&& utf16) {
    if (utf16.empty())
      str_.reset();
    else
      str_ = std::make_shared<const std::u16string>(std::move(utf16));
  }

  std::shared_ptr<const std::u16string> str_;  // none for the empty string
};

namespace std {
template <>
struct hash<CefString> {
  size_t operator()(const CefString& s) const { return hash<u16string>()(s.ToString16()); }
};
}  // namespace std

#endif  // TARVIK_RENDER_ENGINE_BASE_H_
