// tests/support/store_env.cpp — see store_env.h.
#include "tests/support/store_env.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/fake_driver.h"

std::string Unhex(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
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
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void StoreTest::SetUp() {
  SavedDos = Dos;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  OldDir = old;
  char pattern[] = "/tmp/zaznam-store-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  Dir = pattern;
  ASSERT_EQ(chdir(Dir.c_str()), 0);
  InstallFakeDriver();
  ConversionOn = false;
  DosNameCodePage = CodePage::Kamenicky;
  InitStore();
  TakePendingIoError();
  DatabaseHeader = {};
  for (auto& def : FieldDefs) def = FieldDef{};
  for (auto& value : RecordBuffer) value = PString{};
  CurrentEntry = IndexEntry{};
  DatabaseEmpty = false;
  PendingEntryPos = 0;
}

void StoreTest::TearDown() {
  CloseStoreFiles();
  TakePendingIoError();
  Dos = SavedDos;
  if (!OldDir.empty()) (void)chdir(OldDir.c_str());
  std::error_code ignored;
  if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
}

std::string StoreTest::ReadHost(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void StoreTest::WriteHost(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool StoreTest::HostExists(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found;
}

std::vector<std::string> StoreTest::HostFiles() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void StoreTest::OpenStore(const std::string& name) {
  DatabaseName = BytesText(name);
  OpenDataFile();
  ReadFieldDefs();
  IndexFileName = Concat(DatabaseName, Str(".IX0"));
  OpenIndex();
}
