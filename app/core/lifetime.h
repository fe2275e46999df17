#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A token that a coroutine takes before its first wait and checks after every wait: it turns false
// when its owner is torn down, even if the owner object itself is already gone.
class AliveToken {
public:
    explicit AliveToken(std::shared_ptr<const bool> alive) : mAlive(std::move(alive)) { }
    explicit operator bool() const { return *mAlive; }

private:
    std::shared_ptr<const bool> mAlive;
};

// Owned by an object whose asynchronous operations must stop touching it once it is torn down.
class Lifetime {
public:
    // Registered with `whenEnded`: runs once when the lifetime ends, while its holder keeps it.
    using EndWaiter = std::shared_ptr<std::function<void()>>;

    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime() { end(); }

    AliveToken token() const { return AliveToken(mAlive); }
    bool isAlive() const { return *mAlive; }

    void end()
    {
        if (!*mAlive)
            return;
        *mAlive = false;
        for (const std::weak_ptr<std::function<void()>> &registered : std::exchange(mEndWaiters, {})) {
            if (const EndWaiter waiter = registered.lock())
                (*waiter)();
        }
    }

    // `wake` runs when the lifetime ends, unless the returned waiter has been let go of by then.
    EndWaiter whenEnded(std::function<void()> wake)
    {
        std::erase_if(mEndWaiters, [](const std::weak_ptr<std::function<void()>> &w) { return w.expired(); });
        auto waiter = std::make_shared<std::function<void()>>(std::move(wake));
        mEndWaiters.push_back(waiter);
        return waiter;
    }

private:
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    std::vector<std::weak_ptr<std::function<void()>>> mEndWaiters;
};
