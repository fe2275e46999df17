#pragma once

#include <memory>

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
    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime() { end(); }

    AliveToken token() const { return AliveToken(mAlive); }
    bool isAlive() const { return *mAlive; }
    void end() { *mAlive = false; }

private:
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
