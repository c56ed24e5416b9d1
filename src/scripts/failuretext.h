#pragma once

#include "databaseaddress.h"

#include <QSqlError>
#include <QString>

// How the engine's failures read in plain words.

// A label or a script's name as the failure words show it: in double quotes.
QString quoted(const QString &text);

// "The script database "<label>" <what>.": every word the tool says about a database.
QString databaseText(const QString &label, const QString &what);

// "The script database "<label>" could not be <doing>: <reason>."
QString failureText(const QString &label, const QString &doing, const QString &reason);

// What went wrong, for the engine that reported it: a plain-words reason for the failures an
// operator can act on, else the engine's own text (without its final full stop).
QString failureReason(Engine engine, const QSqlError &failure);

// Whether the server refused the connection for want of a (right) password.
bool needsPassword(const QSqlError &failure);
