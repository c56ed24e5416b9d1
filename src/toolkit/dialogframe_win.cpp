#include "dialogframe.h"

// A dialog without system menu or boxes, owned by the launcher, is drawn so and kept out of
// the task bar by Windows itself.
void AskForFixedDialogFrame(QWidget * /*window*/) { }
