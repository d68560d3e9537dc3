// store/names.cpp — the names of a database's files, every one built here
// from the database's name: the data file, index files 1 to 16, the deletion list,
// the journal, the backup name of any of them, and the scratch files.
// Owns: the extensions (their case is part of the names the tool shows).
// Used by: every store module and zaznam-tool.
// Leaves to the file layer: a file's rewrite name (RewriteNameOf), which a
// spare also takes; FileCreateRewrite makes it itself.
#include "store/store.h"

static PString Named(const char* extension) { return Concat(Db().Name, Str(extension)); }

PString DataFileName() { return Named(DataFileExtension); }

PString IndexFileNameOf(uint8_t field) {
  PString name = Named(".IX");
  AppendChar(name, static_cast<uint8_t>(IndexSuffixes[field - 1]));
  return name;
}

PString DeletionListName() { return Named(".dri"); }

PString JournalName() { return Named(".JRN"); }

PString BackupNameOf(const PString& name) { return Concat(name, BackupSuffix); }

PString ScratchNameOf(uint8_t which) { return Named(which == 1 ? ".SR1" : ".SR2"); }
