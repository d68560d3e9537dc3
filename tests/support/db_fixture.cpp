// tests/support/db_fixture.cpp — the tests' databases, each index file in
// the order inserting the records one by one leaves it; see db_fixture.h.
#include "tests/support/db_fixture.h"

#include <gtest/gtest.h>

#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/host_name.h"

void WriteDatabaseFiles(const std::string& dir, const std::string& name,
                        const std::vector<FixtureField>& fields,
                        const std::vector<std::vector<std::string>>& records, bool latin2,
                        const std::vector<int>& deleted, uint32_t created, uint32_t lastChange) {
  std::vector<bool> isDeleted(records.size(), false);
  for (int j : deleted) isDeleted.at(j) = true;
  const FixtureValue value = [&](int32_t record, int field) {
    const std::vector<std::string>& values = records[static_cast<size_t>(record)];
    return static_cast<size_t>(field) <= values.size() ? values[static_cast<size_t>(field - 1)] : std::string();
  };

  // Each entry placed as an insert places it: before the first entry whose
  // key is not less than its own. Placed in the fixture's code page; the
  // test's own is put back after.
  ChooseCollation(latin2 ? CodePage::Cp852 : CodePage::Kamenicky);
  std::vector<std::vector<int32_t>> orders(fields.size());
  for (size_t k = 0; k < fields.size(); k++) {
    std::vector<PString> keys;
    for (size_t j = 0; j < records.size(); j++) {
      if (isDeleted[j]) continue;
      PString key = BytesText(value(static_cast<int32_t>(j), static_cast<int>(k + 1)));
      if (key.Length > fields[k].Length) key.Length = fields[k].Length;
      size_t at = 0;
      while (at < keys.size() && !KeyNotLess(keys[at], key)) at++;
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
      orders[k].insert(orders[k].begin() + static_cast<std::ptrdiff_t>(at), static_cast<int32_t>(j));
    }
  }
  ChooseCollation(ConversionOn ? CodePage::Cp852 : CodePage::Kamenicky);

  const std::string stem = dir + "/" + NewHostName(name, latin2 ? CodePage::Cp852 : CodePage::Kamenicky);
  if (!WriteLayoutFiles(stem, fields, static_cast<int32_t>(records.size()), value, orders,
                        std::vector<int32_t>(deleted.begin(), deleted.end()), created, lastChange)) {
    ADD_FAILURE() << "fixture cannot write " << stem;
  }
}
