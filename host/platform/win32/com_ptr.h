#pragma once

#include <unknwn.h>

#include <utility>

// Owns one reference to a COM interface and releases it when it goes, so every early return of a chain of
// COM calls releases what was obtained so far, in reverse order of declaration.
template<typename Interface> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ComPtr(ComPtr &&other) noexcept : mInterface(std::exchange(other.mInterface, nullptr)) { }
    ComPtr &operator=(ComPtr &&other) noexcept
    {
        if (this != &other) {
            reset();
            mInterface = std::exchange(other.mInterface, nullptr);
        }
        return *this;
    }

    Interface *get() const { return mInterface; }
    Interface *operator->() const { return mInterface; }
    explicit operator bool() const { return mInterface != nullptr; }

    // For a call that hands out a new reference: drops the one held, then lends the slot.
    Interface **put()
    {
        reset();
        return &mInterface;
    }
    // The same slot typed for calls that hand out an interface through void ** (CoCreateInstance).
    void **putVoid() { return reinterpret_cast<void **>(put()); }

    void reset()
    {
        if (mInterface)
            std::exchange(mInterface, nullptr)->Release();
    }

private:
    Interface *mInterface = nullptr;
};
