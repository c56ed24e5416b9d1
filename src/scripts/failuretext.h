#pragma once

#include "databaseaddress.h"

#include <QSqlError>
#include <QString>

// How the engine's failures read in plain words.

// "The script database "<label>" could not be <doing>: <reason>."
QString failureText(const QString &label, const QString &doing, const QString &reason);

// What went wrong, for the engine that reported it: a plain-words reason for the failures an
// operator can act on, else the engine's own text (without its final full stop).
QString failureReason(Engine engine, const QSqlError &failure);

// Whether the server refused the connection for want of a (right) password.
bool needsPassword(const QSqlError &failure);
