#pragma once

// Sends what the program has asked of the X server (a caption, a repaint) before the thread
// blocks; nothing on other platforms. Apart, so that Xlib's macros stay out of Qt code.
void flushWindowSystem();
