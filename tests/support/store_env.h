// tests/support/store_env.h — a fresh working directory and a fresh store
// for each store test, with the fake driver in place.
// Owns: nothing beyond DosTestDir's directory and seam (fault_dos.h).
// Used by: the store's unit tests; Unhex also by the table tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "base/pstring.h"
#include "tests/support/fault_dos.h"

// "Kamenicky" or "Latin-2", for a trace.
const char* PageName(CodePage page);
// Runs check once per code page, with that page's alphabet in force as the
// start-up of its build puts it; Kamenický is in force again afterwards.
void InBothCodePages(const std::function<void(CodePage)>& check);

// The bytes of a hex text; blanks are skipped ("0D3F E301").
std::string Unhex(const std::string& hex);
// A regular expression that matches text (as the fake driver writes it).
std::string SaidPattern(const PString& text);

// DosTestDir's fresh directory, the fake driver and a fresh store in the
// Kamenický build; TearDown closes the store's files.
class StoreTest : public DosTestDir {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Files of the working directory, by host name.
  static std::string ReadHost(const std::string& name);
  static void WriteHost(const std::string& name, const std::string& bytes);
  static bool HostExists(const std::string& name);
  static std::vector<std::string> HostFiles();   // sorted, without DosTestDir's home

  // Names the database, opens the data file and its definitions, and opens
  // index file 0, as opening a database does (without loading a record).
  static void OpenStore(const std::string& name);
};
