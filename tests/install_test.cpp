// Installing: `cmake --install` of this build into a fresh prefix, and the
// Debian package `cpack -G DEB` makes of it, checked as a person who
// installs either would find them: programs, manual pages that render
// cleanly and cover the programs' options, docs, declared dependencies;
// and the package as Debian's rules and lintian want it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
// GCC 12's std::function inside <regex> warns of an uninitialised member
// under the sanitizers, wrongly; the warning is off for this file alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/e2e.h"
#include "tool/texts.h"
#include "tulka/console_driver.h"

namespace fs = std::filesystem;

namespace {

const char* const Programs[] = {"zaznam", "zaznam-kam", "tulka", "zaznam-tool"};

struct ShellRun {
  int ExitCode = -1;
  std::string Out, Err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a sh command line with its output and errors caught apart.
ShellRun Shell(const std::string& command) {
  const std::string base = MakeTempDir("shell");
  const std::string line =
      "(" + command + ") >" + Quoted(base + "/out") + " 2>" + Quoted(base + "/err") + " </dev/null";
  const int status = std::system(line.c_str());
  ShellRun run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadWholeFile(base + "/out");
  run.Err = ReadWholeFile(base + "/err");
  fs::remove_all(base);
  return run;
}

// The tool the build was configured with, from its cache, so that the test
// installs with the same CMake (empty when the cache does not name it).
std::string CachedTool(const std::string& key) {
  std::ifstream cache(std::string(ZAZNAM_BUILD_DIR) + "/CMakeCache.txt");
  std::string line;
  const std::string prefix = key + ":INTERNAL=";
  while (std::getline(cache, line))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

bool OnPath(const std::string& program) { return Shell("command -v " + program).ExitCode == 0; }

// A gzip file's text ("" when it is not one).
std::string Gunzipped(const std::string& path) { return Shell("gzip -dc " + Quoted(path)).Out; }

// Rendered text without the overstrikes of bold and underline: a character
// followed by a backspace goes, whole UTF-8 sequence and all.
std::string Plain(const std::string& rendered) {
  std::string out;
  for (char c : rendered) {
    if (c != '\b') {
      out += c;
      continue;
    }
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty()) out.pop_back();
  }
  return out;
}

// A page's troff source as words read: "\-" as "-", font changes gone.
std::string SourceText(const std::string& troff) {
  std::string s = std::regex_replace(troff, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(s, std::regex(R"(\\-)"), "-");
}

// Every long and short option a usage text names ("--dry-run", "-o").
std::set<std::string> OptionsIn(const std::string& usage) {
  std::set<std::string> found;
  const std::regex option(R"((^|[\s,\[])(--?[a-z][a-z-]*))");
  for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it)
    found.insert((*it)[2]);
  return found;
}

TEST(Install, PutsProgramsPagesAndDocsInPlaceAndThePagesRenderCleanly) {
  const std::string cmake = CachedTool("CMAKE_COMMAND");
  ASSERT_FALSE(cmake.empty());
  const std::string prefix = MakeTempDir("install");
  const ShellRun install = Shell(Quoted(cmake) + " --install " + Quoted(ZAZNAM_BUILD_DIR) + " --prefix " + Quoted(prefix));
  ASSERT_EQ(0, install.ExitCode) << install.Out << install.Err;

  for (const char* program : Programs) {
    const std::string path = prefix + "/bin/" + program;
    EXPECT_EQ(0, access(path.c_str(), X_OK)) << path;
  }
  for (const char* doc : {"README.md", "tulka.md", "copyright", "changelog.gz"})
    EXPECT_TRUE(FileExists(prefix + "/share/doc/zaznam/" + doc)) << doc;

  // Rendered from the hierarchy's root, where a .so request is resolved.
  const std::string manDir = prefix + "/share/man";
  std::string rendered[4];
  for (int i = 0; i < 4; i++) {
    const std::string page = std::string("man1/") + Programs[i] + ".1.gz";
    ASSERT_TRUE(FileExists(manDir + "/" + page)) << page;
    const ShellRun man = Shell("cd " + Quoted(manDir) + " && man --warnings -l -Tutf8 " + page);
    EXPECT_EQ(0, man.ExitCode) << page;
    EXPECT_EQ("", man.Err) << page;
    rendered[i] = Plain(man.Out);
  }
  EXPECT_NE(std::string::npos, rendered[0].find("ZAZNAM(1)"));
  EXPECT_NE(std::string::npos, rendered[2].find("TULKA(1)"));
  EXPECT_NE(std::string::npos, rendered[3].find("ZAZNAM-TOOL(1)"));
  // zaznam-kam's page is zaznam's, whole.
  EXPECT_TRUE(rendered[0] == rendered[1]) << "zaznam-kam.1 does not render as zaznam.1";

  // Each page covers what its program's own usage offers.
  struct Coverage {
    const char* Page;
    std::string Usage;
  };
  const Coverage coverage[] = {
      {"tulka.1", std::string("--codepage --script --transcript --timeout\n") + ConsoleOptionsUsage},
      {"zaznam-tool.1", Txt::Help},
  };
  for (const Coverage& c : coverage) {
    const std::string source = SourceText(Gunzipped(manDir + "/man1/" + c.Page + ".gz"));
    const std::set<std::string> options = OptionsIn(c.Usage);
    EXPECT_GE(options.size(), 4u) << c.Page;
    for (const std::string& option : options)
      EXPECT_NE(std::string::npos, source.find(option)) << c.Page << " lacks " << option;
  }
  // The tool's subcommands, as its help lists them under "Příkazy:".
  const std::string help = Txt::Help;
  const size_t from = help.find("Příkazy:\n"), to = help.find("\n\n", from);
  ASSERT_NE(std::string::npos, from);
  std::istringstream commands(help.substr(from, to - from));
  const std::string toolPage = SourceText(Gunzipped(manDir + "/man1/zaznam-tool.1.gz"));
  int listed = 0;
  for (std::string line; std::getline(commands, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("^  ([a-z]+) "))) continue;
    listed++;
    EXPECT_NE(std::string::npos, toolPage.find(".B zaznam-tool " + m[1].str())) << m[1];
  }
  EXPECT_GE(listed, 8);
  fs::remove_all(prefix);
}

TEST(Install, DebianPackageHoldsThePartsAndDeclaresWhatTheyNeed) {
  const std::string cpack = CachedTool("CMAKE_CPACK_COMMAND");
  if (cpack.empty() || access(cpack.c_str(), X_OK) != 0 || !OnPath("dpkg-deb")) GTEST_SKIP() << "no cpack or dpkg-deb";
  const std::string out = MakeTempDir("deb");
  const ShellRun pack = Shell(Quoted(cpack) + " -G DEB -B " + Quoted(out) + " --config " +
                              Quoted(std::string(ZAZNAM_BUILD_DIR) + "/CPackConfig.cmake"));
  ASSERT_EQ(0, pack.ExitCode) << pack.Out << pack.Err;
  std::vector<std::string> debs;
  for (const std::string& name : FilesIn(out))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) debs.push_back(out + "/" + name);
  ASSERT_EQ(1u, debs.size());
  const std::string deb = Quoted(debs[0]);

  const ShellRun contents = Shell("dpkg-deb -c " + deb);
  ASSERT_EQ(0, contents.ExitCode) << contents.Err;
  std::vector<std::string> packed = {"usr/share/doc/zaznam/changelog.gz"};
  for (const char* program : Programs) {
    EXPECT_NE(std::string::npos, contents.Out.find(" ./usr/bin/" + std::string(program) + "\n")) << program;
    packed.push_back("usr/share/man/man1/" + std::string(program) + ".1.gz");
  }
  for (const std::string& path : packed) EXPECT_NE(std::string::npos, contents.Out.find(" ./" + path + "\n")) << path;
  for (const char* doc : {"README.md", "tulka.md", "copyright"})
    EXPECT_NE(std::string::npos, contents.Out.find(" ./usr/share/doc/zaznam/" + std::string(doc) + "\n")) << doc;
  // Owned by root; programs and folders 0755, every other file 0644.
  std::istringstream entries(contents.Out);
  for (std::string line; std::getline(entries, line);) {
    std::istringstream entry(line);
    std::string mode, owner, size, day, time, path;
    entry >> mode >> owner >> size >> day >> time >> path;
    const bool program = path.rfind("./usr/bin/", 0) == 0;
    EXPECT_EQ(mode[0] == 'd' || program ? mode.substr(0, 1) + "rwxr-xr-x" : "-rw-r--r--", mode) << line;
    EXPECT_EQ("root/root", owner) << line;
  }

  const ShellRun info = Shell("dpkg-deb -I " + deb);
  ASSERT_EQ(0, info.ExitCode) << info.Err;
  const auto value = [&](const std::string& name) {
    std::smatch m;
    return std::regex_search(info.Out, m, std::regex("\n " + name + ": ([^\n]*)")) ? m[1].str() : std::string();
  };
  // The fields, each a list of package names with their version terms.
  const auto field = [&](const std::string& name) {
    std::set<std::string> packages;
    std::istringstream list(value(name));
    for (std::string item; std::getline(list, item, ',');) {
      item = std::regex_replace(item, std::regex(R"(^\s+|\s*\(.*\)\s*$|\s+$)"), "");
      if (!item.empty()) packages.insert(item);
    }
    return packages;
  };
  // The programs are C++ linked against the system's C and C++ libraries.
  const std::set<std::string> depends = field("Depends");
  for (const char* library : {"libc6", "libstdc++6"}) EXPECT_EQ(1u, depends.count(library)) << library << "\n" << info.Out;
  const std::set<std::string> recommends = field("Recommends");
  for (const char* speech : {"speech-dispatcher", "speech-dispatcher-espeak-ng", "sound-icons"})
    EXPECT_EQ(1u, recommends.count(speech)) << speech << "\n" << info.Out;
  const std::string maintainer = value("Maintainer");
  EXPECT_TRUE(std::regex_match(maintainer, std::regex(R"([^<>]+ <[^<>@]+@[^<>@]+[.][a-z]+>)"))) << maintainer;
  EXPECT_EQ(std::string::npos, maintainer.find("@localhost")) << maintainer;

  const std::string root = out + "/root/";
  ASSERT_EQ(0, Shell("dpkg-deb -x " + deb + " " + Quoted(root)).ExitCode);
  // As gzip -9n packs: no name and no time in the header (the same text
  // gives the same bytes), the most compression.
  for (const std::string& path : packed) {
    const std::string bytes = ReadWholeFile(root + path);
    ASSERT_GE(bytes.size(), 10u) << path;
    EXPECT_EQ("\x1f\x8b\x08", bytes.substr(0, 3)) << path;
    EXPECT_EQ(0, bytes[3] & 0x08) << path << ": a name in the header";
    EXPECT_EQ(std::string(4, '\0'), bytes.substr(4, 4)) << path << ": a time in the header";
    EXPECT_EQ(2, bytes[8]) << path << ": not the most compression";
  }
  // The changelog's entry: the package's version, its maintainer, a date
  // that `date` reads back as written (so the weekday fits the day).
  const std::string changelog = Gunzipped(root + "usr/share/doc/zaznam/changelog.gz");
  std::smatch head, trailer;
  ASSERT_TRUE(std::regex_search(changelog, head, std::regex(R"(^zaznam \(([^)]+)\) unstable; urgency=medium\n)")))
      << changelog;
  EXPECT_EQ(value("Version"), head[1].str());
  ASSERT_TRUE(std::regex_search(changelog, trailer, std::regex("\n -- ([^\n]+)  ([^\n]+)\n$"))) << changelog;
  EXPECT_EQ(maintainer, trailer[1].str());
  const std::string date = trailer[2].str();
  EXPECT_TRUE(std::regex_match(date, std::regex(R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d \+0000)"))) << date;
  EXPECT_EQ(date + "\n", Shell("LC_ALL=C date -u -R -d " + Quoted(date)).Out);
  const std::string copyright = ReadWholeFile(root + "usr/share/doc/zaznam/copyright");
  EXPECT_EQ(0u, copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0));
  for (const char* fieldName : {"\nFiles: *\n", "\nCopyright: ", "\nLicense: "})
    EXPECT_NE(std::string::npos, copyright.find(fieldName)) << fieldName;

  // lintian, where it is installed: no error, no warning, and no hardening
  // tag at any level (but fortify's, in a build without it).
  if (!OnPath("lintian")) {
    fs::remove_all(out);
    GTEST_SKIP() << "no lintian; the package's other checks ran";
  }
  const ShellRun lint = Shell("lintian --display-info --fail-on error,warning " + deb);
  std::cout << "lintian:\n" << lint.Out;
  EXPECT_EQ(0, lint.ExitCode) << lint.Out << lint.Err;
  std::istringstream tags(lint.Out);
  for (std::string line; std::getline(tags, line);) {
    std::smatch tag;
    if (!std::regex_search(line, tag, std::regex(R"(^([A-Z]): zaznam: (\S+))"))) continue;
    EXPECT_TRUE(tag[1] != "E" && tag[1] != "W") << line;
    if (tag[2].str().rfind("hardening-", 0) == 0) {
      EXPECT_TRUE(!ZAZNAM_FORTIFIED && tag[2] == "hardening-no-fortify-functions") << line;
    }
  }
  fs::remove_all(out);
}

}  // namespace
