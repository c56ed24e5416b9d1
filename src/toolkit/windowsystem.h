#pragma once

// Hands everything asked of the window system so far to it at once. A caption set just before
// the thread blocks in a compiler run must reach the title bar while the thread is blocked; on
// Windows setting a caption redraws the title bar at once, and this does nothing.
void FlushWindowSystem();
