/*
 * Runs body_ on a pthread, which lets the stack size be set; the trampoline gets the object itself
 * as its argument, so the object must outlive the thread, and the destructor's join sees to that.
 */
#include "orvane/ReaderThread.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace orvane {

ReaderThread::ReaderThread(std::function<void()> body, std::size_t stackSize)
    : body_(std::move(body)), stackSize_(stackSize) {}

ReaderThread::~ReaderThread() { join(); }

void ReaderThread::start() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize_);
    const int result = pthread_create(&thread_, &attributes, &ReaderThread::trampoline, this);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error code instead of setting errno. started_ stays false here,
    // so join() skips the thread that was never made.
    if (result != 0) throw std::runtime_error(std::string("Could not start the reader thread: ") + std::strerror(result));
    started_ = true;
}

void ReaderThread::join() {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
}

void* ReaderThread::trampoline(void* self) {
    static_cast<ReaderThread*>(self)->body_();
    return nullptr;
}

}  // namespace orvane
