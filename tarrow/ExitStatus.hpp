/*
 * Gives the process's exit codes, numbered as helpText lists them.
 */
#pragma once

namespace tarrow {

enum class ExitStatus : int {
    callbackPrinted = 0,
    cancelled = 1,
    usageError = 2,
    failed = 3,
};

}  // namespace tarrow
