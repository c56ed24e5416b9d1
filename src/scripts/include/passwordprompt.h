#pragma once

#include <QString>

#include <functional>
#include <optional>

// Asked for a password when the engine needs one that its usual places do not give;
// `database` is the database as the user named it (never holds the password). std::nullopt
// when the user cancels.
using PasswordPrompt = std::function<std::optional<QString>(const QString &database)>;
