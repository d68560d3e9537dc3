// store/own.h — the open database's three files as the store's own modules
// read and write them: each module that works on a file takes it here.
// Owns: nothing; the files are the open database's (store/datafile.cpp).
// Used by: the store's modules only; outside the store the database is
// read-only (Db()), and the layer check keeps this header out of reach.
// The header, the definitions and the name are written by
// store/datafile.cpp alone, the cursor by store/cursor.cpp alone.
#pragma once

#include "dos/files.h"

DosFile& DataFile();
DosFile& IndexFile();
DosFile& DeletionListFile();
