// UniqueTask: a move-only `void()` callable (std::function cannot hold move-only captures).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace lumora {

// Hides the callable's type behind a virtual call on a heap object that it alone owns.
class UniqueTask {
public:
    UniqueTask() = default;
    // Leaves UniqueTask itself out, so that a task is never wrapped as the callable of another
    // task.
    template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueTask>, int> = 0>
    UniqueTask(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    // Needs a non-empty task: a default-made or moved-from one has a null impl_.
    void operator()() { impl_->call(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call() = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F&& f) : fn(std::move(f)) {}
        // Instantiated only when a callable is copied in, so move-only callables still compile.
        explicit Impl(const F& f) : fn(f) {}
        void call() override { fn(); }
        F fn;
    };
    std::unique_ptr<Base> impl_;
};

}  // namespace lumora
