#pragma once

#include <QString>

#include <string>

class QWidget;

// What the editor's cases share.
extern const QString kScriptName;
// The include file of the editor's cases, and its number of lines.
extern const char kSmallInclude[];

// A stored source as the editor leaves it: `lines` lines, CR LF between them, none after the
// last; Windows-1252 (a few characters above 127).
std::string storedSource(int lines);
QString textOf(const std::string &bytes);
std::string utf8Of(const std::string &latin1);

// The log line of a compiler error on the last line of a source of `sourceLines` lines.
std::string errorLog(int sourceLines);

// A few turns of the event loop, for what a change has posted.
void settle();

// Shows a window and waits until the window system has exposed it.
void showAndWait(QWidget &window);
