#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace orvane {

// A thread with a chosen stack size, created stopped and started on demand; joined on destruction.
class ReaderThread {
public:
    ReaderThread(std::function<void()> body, std::size_t stackSize);
    ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    void start();
    void join();

private:
    static void* trampoline(void* self);

    std::function<void()> body_;
    std::size_t stackSize_;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace orvane
