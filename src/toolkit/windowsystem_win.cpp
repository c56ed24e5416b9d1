#include "windowsystem.h"

// Windows draws a caption into the title bar as it is set (WM_SETTEXT paints the non-client
// area at once), so nothing waits to be handed over before the thread blocks.
void FlushWindowSystem() { }
