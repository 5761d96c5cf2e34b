#pragma once

#include <string>

#include <sys/types.h>

namespace tarrow::testing {

// An X server of the test's own on a free display number, ended with the object.
class XvfbDisplay {
public:
    static constexpr int width = 1024;
    static constexpr int height = 768;

    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace tarrow::testing
