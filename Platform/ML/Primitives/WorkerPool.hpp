#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::ML::Primitives {

// Persistent threads that split one loop with the calling thread, for kernels too short to pay for
// starting threads (a decoder step's matrix-vector products). One loop runs at a time; a caller that
// finds the pool busy runs its loop alone rather than wait, and so does a loop started inside a part.
//
// A pool is its owner's thread budget: an engine's models run their primitives on the engine's pool
// (through a Scope), and code that installs none uses the process's default pool.
class WorkerPool {
public:
    // The pool of the calling thread's innermost Scope, else the default one: a worker per processor
    // this process may run on, beyond the caller.
    static WorkerPool& current();

    // Makes `pool` the calling thread's current pool until the scope ends; a null pool keeps the one in
    // force.
    class Scope {
    public:
        explicit Scope(WorkerPool* pool);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WorkerPool* previous_;
    };

    explicit WorkerPool(int workerCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls body(part) for every part in [0, parts), spread over the pool and the caller; returns when
    // all are done. When a body throws, the parts not yet started are skipped and, once every running
    // part has finished, the first exception is rethrown to the caller.
    template <typename Body>
    void parallelFor(std::int64_t parts, const Body& body) {
        run(parts, [](const void* context, std::int64_t part) { (*static_cast<const Body*>(context))(part); }, &body);
    }

private:
    using Function = void (*)(const void* context, std::int64_t part);

    void run(std::int64_t parts, Function function, const void* context);
    void work();
    void runParts(std::unique_lock<std::mutex>& lock);
    void runPart(std::unique_lock<std::mutex>& lock, std::int64_t part);

    std::mutex submit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    Function function_ = nullptr;
    const void* context_ = nullptr;
    std::int64_t parts_ = 0;
    std::int64_t nextPart_ = 0;
    std::int64_t donePart_ = 0;
    std::uint64_t generation_ = 0;
    // generation_, readable without the lock by workers watching for the next loop.
    std::atomic<std::uint64_t> announced_{0};
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace Platform::ML::Primitives
