#pragma once

namespace tarrow {

// Removes what the browser engine's sandbox leaves for this process in the user's runtime folder
// (one ".flatpak/webkit-PID-N" folder per helper process it started; the user's cache folder when
// no runtime folder is set). Nothing of a sign-in is to outlive it.
void removeWebProcessLeftovers();

// Removes the folders of programs that ended without removing theirs (killed, say): those whose
// PID names no running process. Folders of running programs are theirs and stay.
void removeLeftoversOfEndedPrograms();

}  // namespace tarrow
