// tests/support/store_env.cpp — see store_env.h.
#include "tests/support/store_env.h"

#include <filesystem>

#include "dos/dos.h"
#include "dos/files.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"

// Gives store tests a known starting state and small helpers for bytes, patterns and files. The
// fixture builds on DosTestDir: its directory and seam are set up before the store and taken down
// after the store's files are closed. The collation is global, so code that switches it has to put
// Kamenicky back.
const char* PageName(CodePage page) { return page == CodePage::Kamenicky ? "Kamenicky" : "Latin-2"; }

void InBothCodePages(const std::function<void(CodePage)>& check) {
  // A failed ASSERT inside check returns from check alone, so the second page still runs.
  for (CodePage page : {CodePage::Kamenicky, CodePage::Cp852}) {
    SCOPED_TRACE(PageName(page));
    ChooseCollation(page);
    check(page);
  }
  ChooseCollation(CodePage::Kamenicky);
}

std::string Unhex(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    // The first digit of a pair waits in high: "3F" gives 3 * 16 + 15 = 63. An unpaired last digit
    // is dropped.
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string SaidPattern(const PString& text) {
  std::string out;
  for (char c : View(text)) {
    // Escapes regex characters, so "a.b" becomes "a\.b" and matches only itself.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void StoreTest::SetUp() {
  DosTestDir::SetUp();
  if (HasFatalFailure()) return;
  InstallFakeDriver();
  ConversionOn = false;
  DosNameCodePage = CodePage::Kamenicky;
  ChooseCollation(CodePage::Kamenicky);
  InitStore();
  TakePendingIoError();
}

void StoreTest::TearDown() {
  CloseStoreFiles();
  DosTestDir::TearDown();
}

std::string StoreTest::ReadHost(const std::string& name) { return ReadWholeFile(name); }

void StoreTest::WriteHost(const std::string& name, const std::string& bytes) { WriteWholeFile(name, bytes); }

bool StoreTest::HostExists(const std::string& name) {
  std::error_code ignored;
  // The link itself is examined, so a dangling symlink counts as existing.
  return std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found;
}

// DosTestDir's home directory is the fixture's, not a file of the test.
std::vector<std::string> StoreTest::HostFiles() {
  std::vector<std::string> names = FilesIn(".");
  std::erase(names, "home");
  return names;
}

void StoreTest::OpenStore(const std::string& name) {
  NameDatabase(BytesText(name));
  (void)OpenDataFile();
  ReadFieldDefs();
  OpenIndexOf(1);
}
