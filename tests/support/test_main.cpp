// tests/support/test_main.cpp — the main of every test program: the test
// framework's own, and a guard. The program ends through EndProgram, which
// calls exit(); a test that reaches it by mistake would end the whole test
// process with exit code 0, its remaining checks unrun and its failures
// uncounted. The guard turns such an end into exit code 1 with the test's
// name. Forked children and death tests run in other processes and end as
// they like.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

pid_t MainProcess = 0;

void EndedInsideATest() {
  if (getpid() != MainProcess) return;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  std::fprintf(stderr, "%s.%s ended the test process before it finished\n", test->test_suite_name(), test->name());
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  MainProcess = getpid();
  std::atexit(EndedInsideATest);
  return RUN_ALL_TESTS();
}
