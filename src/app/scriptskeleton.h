#pragma once

#include <QString>

#include <optional>

// The empty main routine that a new script of this name starts with, or none for a name that
// is no known server event. Pure: depends on the name alone.
std::optional<QString> ScriptSkeleton(const QString &name);
