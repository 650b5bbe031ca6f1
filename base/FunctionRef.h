// TFunctionRef: a call to something callable (a lambda, a function object)
// that it refers to without owning it: two pointers, no allocation, no
// type information. What it refers to must outlive every call.
#pragma once

#include <type_traits>
#include <utility>

template <class TSignature>
class TFunctionRef;

template <class TResult, class... TArguments>
class TFunctionRef<TResult(TArguments...)> {
public:
    TFunctionRef() = default;

    template <class TCallable,
              class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<TCallable>, TFunctionRef>>>
    TFunctionRef(TCallable&& callable) noexcept
        : callable_(const_cast<void*>(static_cast<const void*>(&callable))),
          call_([](void* target, TArguments... arguments) -> TResult {
              return (*static_cast<std::remove_reference_t<TCallable>*>(target))(
                  std::forward<TArguments>(arguments)...);
          })
    {
    }

    explicit operator bool() const noexcept { return call_ != nullptr; }
    TResult operator()(TArguments... arguments) const { return call_(callable_, std::forward<TArguments>(arguments)...); }

private:
    void* callable_ = nullptr;                       // not owned
    TResult (*call_)(void*, TArguments...) = nullptr;  // calls callable_ as its own type
};
