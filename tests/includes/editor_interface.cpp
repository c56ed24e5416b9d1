// What a file of the editor may include: the interfaces of the libraries it links.
#include "codepage.h"
#include "msgbox.h"
#include "runcompiler.h"
#include "scripttable.h"

int includesProbe()
{
    return 0;
}
