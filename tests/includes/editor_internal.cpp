// What a file of the editor must not include: the script table's way to the database.
#include "recordset.h"

int includesProbe()
{
    return 0;
}
