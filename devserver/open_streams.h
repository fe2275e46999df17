#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace devserver {

// The event streams whose response is still being written. The HTTP server stops calling a
// stream's content provider as soon as it stops listening, which would cut a stream between two
// pumps without its last message; so the server closes this registry and waits for the open
// streams to end before it stops listening.
class OpenStreams {
public:
    // Held for as long as a stream's response lives.
    class Entry {
    public:
        explicit Entry(OpenStreams &registry) : mRegistry(registry) { }
        ~Entry();
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;

    private:
        OpenStreams &mRegistry;
    };

    // Null once the registry is closed: the server is shutting down and takes no new streams.
    std::unique_ptr<Entry> enter();
    // Refuses new streams and waits until the open ones have ended; `bound` only guards against a
    // stream stuck on a client that does not read. Answers whether all of them ended.
    bool closeAndWait(std::chrono::milliseconds bound);

private:
    void leave();

    std::mutex mMutex;
    std::condition_variable mChanged;
    int mOpen = 0;
    bool mClosed = false;
};

} // namespace devserver
