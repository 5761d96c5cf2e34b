#pragma once

namespace tarrow {

// Sends what the toolkit and the browser engine log in this process to the system journal, or
// nowhere when there is none: never to standard error, whose last line is the program's reason.
// Call before anything logs.
void keepLibraryLogOffStandardError();

}  // namespace tarrow
