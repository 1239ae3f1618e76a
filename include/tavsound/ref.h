// RAII holder for one counted interface reference (module and host alike).
#pragma once

#include <cstddef>
#include <utility>

namespace tav {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  ~Ref() { reset(); }

  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }

  // Takes over a reference the caller already owns.
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref retain(T* p) {
    if (p) p->ADDREF();
    return adopt(p);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For out arguments: drops what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }

  void reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->RELEASE();
    }
  }
  // Gives the reference away without releasing it.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace tav
