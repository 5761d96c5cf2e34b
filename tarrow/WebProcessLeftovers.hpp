#pragma once

namespace tarrow {

// Removes what the browser engine's sandbox leaves for this process in the user's runtime folder
// (one ".flatpak/webkit-PID-N" folder per helper process it started; the user's cache folder when
// no runtime folder is set). Nothing of a sign-in is to outlive it.
void removeWebProcessLeftovers();

}  // namespace tarrow
