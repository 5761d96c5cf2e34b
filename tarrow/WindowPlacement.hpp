#pragma once

#include <gtk/gtk.h>

namespace tarrow {

// Centres a realised window on its monitor as soon as it has its size. Only X11 lets a program
// place its own window; elsewhere the compositor decides.
void centreOnceLaidOut(GtkWindow* window);

}  // namespace tarrow
