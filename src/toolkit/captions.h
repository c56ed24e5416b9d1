#pragma once

#include <QLatin1StringView>

// The title of every message box of the tool, and the editor's design caption.
inline constexpr QLatin1StringView ServerTitle("The Tervale Classic Server");
inline constexpr QLatin1StringView EditingCaption("The Tervale Online Classic [Editing Script]");
