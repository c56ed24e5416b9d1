#pragma once

class QWidget;

// Asks the window manager for the frame of a fixed dialog: a title bar and a border, with no
// system menu, no minimise, maximise or close box, and no entry in the task bar. Qt asks only
// for the functions (the Motif hints), and a window manager that goes by the decorations would
// draw every box. Some draw them whatever is asked (openbox draws all three, and honours only
// close and minimise), so the dialog must still behave when one is used. Call when the window
// is about to be shown: its native window made, not yet mapped. On Windows the window flags say
// all this already, but for the frame: this makes it one that cannot be resized.
void AskForFixedDialogFrame(QWidget *window);
