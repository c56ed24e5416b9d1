#pragma once

#include <QString>

#include <string>

class QWidget;

// What the editor's cases share.
extern const QString kScriptName;

// A stored source as the editor leaves it: `lines` lines, CR LF between them, none after the last.
std::string storedSource(int lines);

// A few turns of the event loop, for what a change has posted.
void settle();

// Shows a window and waits until the window system has exposed it.
void showAndWait(QWidget &window);
