// tests/console_keys_test.cpp — the letter map in a real terminal (tmux):
// chosen with --keys, remembered in the test's own XDG_CONFIG_HOME and used
// again without the option, tulka serving the fake program
// (tests/console_fake.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/console.h"
#include "tests/support/e2e.h"

TEST(ConsoleKeyMapTerminal, LettersReachTheProgramAndTheChoiceIsRemembered) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-letters");
  std::string config = dir + "/config";
  std::string withConfig = "XDG_CONFIG_HOME='" + config + "' ";

  // Chosen: the fake names slots 0, 1, 3, 8 and 15; x is slot 13's letter.
  std::string first = dir + "/first";
  ASSERT_EQ(mkdir(first.c_str(), 0700), 0);
  Terminal t("letters");
  t.Start(first, withConfig + FakeCommand(first, "names|say:Připraven|key|key|key|key|exit:0", "--keys letters"));
  ASSERT_TRUE(t.WaitFor("Připraven"));
  t.Keys({"h", "x", "d"});
  ASSERT_TRUE(t.WaitFor("Klávesa nemá příkaz."));
  t.Keys({"m"});
  ASSERT_TRUE(t.WaitFor("Nabídka: Vyhledávání, h"));
  t.Keys({"q"});  // leaves the menu, not the program
  ASSERT_TRUE(t.WaitFor("Nabídka zavřena."));
  t.Keys({"m", "Down"});
  ASSERT_TRUE(t.WaitFor("Kde jsem, k"));
  t.Keys({"Enter", "q"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(FakeLog(first), "key 448\nkey 464\nkey 449\nkey 27\nexit\n");
  EXPECT_EQ(ReadWholeFile(config + "/zaznam/tulka"), "keys=letters\n");

  // Remembered: the next run without the option has the letters too.
  std::string second = dir + "/second";
  ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
  Terminal again("letters-again");
  again.Start(second, withConfig + FakeCommand(second, "names|say:Znovu|key|key|exit:0"));
  ASSERT_TRUE(again.WaitFor("Znovu"));
  again.Keys({"n"});
  ASSERT_TRUE(again.WaitFor("Mapa kláves: písmena"));
  again.Keys({"s", "q"});
  ASSERT_TRUE(again.WaitFor(Terminal::End));
  screen = again.Screen();
  EXPECT_NE(screen.find("s nebo Shift+F9: Stav"), std::string::npos) << screen;
  EXPECT_EQ(FakeLog(second), "key 471\nkey 27\nexit\n");

  // Not writable (a file where the folder should be): said once, and the
  // map chosen still holds for the run.
  std::string third = dir + "/third";
  ASSERT_EQ(mkdir(third.c_str(), 0700), 0);
  WriteWholeFile(dir + "/soubor", "x");
  Terminal blocked("letters-blocked");
  blocked.Start(third, "XDG_CONFIG_HOME='" + dir + "/soubor/config' " +
                           FakeCommand(third, "say:Start|key|exit:0", "--keys letters"));
  ASSERT_TRUE(blocked.WaitFor("Start"));
  blocked.Keys({"q"});
  ASSERT_TRUE(blocked.WaitFor(Terminal::End));
  screen = blocked.Screen();
  EXPECT_EQ(CountOf(screen, "Volbu kláves nelze uložit"), 1u) << screen;
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(FakeLog(third), "key 27\nexit\n");
}
