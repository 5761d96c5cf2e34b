#pragma once

#include <cstddef>
#include <functional>

#include <glib.h>

namespace tarrow {

// Watches the memory of the helper processes this program started (the page's, the network's),
// twenty times a second, and calls `exceeded` once one of them holds more than `limitBytes` of its
// own. The browser's own limit is checked on the page's main thread, which a page that allocates
// in one endless script never gives back: such a page took 8 GB in 4 seconds.
class PageMemoryWatch {
public:
    PageMemoryWatch(std::size_t limitBytes, std::function<void()> exceeded);
    ~PageMemoryWatch();
    PageMemoryWatch(const PageMemoryWatch&) = delete;
    PageMemoryWatch& operator=(const PageMemoryWatch&) = delete;

private:
    static gboolean onTick(gpointer self);

    std::size_t limitBytes_;
    std::function<void()> exceeded_;
    guint timer_ = 0;
};

}  // namespace tarrow
