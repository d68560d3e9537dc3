// tests/support/tool_child.cpp — see tool_child.h.
#include "tests/support/tool_child.h"

#include "tests/support/fault_child.h"
#include "tests/support/fault_dos.h"
#include "tool/tool.h"

// Runs a tool subcommand in a child process: setUp and StartTool first, then arm, then the
// subcommand, whose code goes to Finish.
ToolChild RunToolInChild(const std::function<int()>& run, const std::function<void()>& setUp,
                         const std::function<void()>& arm) {
  const FailedRun child = RunInChild({[&] {
                                        setUp();
                                        StartTool();
                                      },
                                      arm, [] { return Faults.Calls; }, [&] { Finish(run()); }});
  // Calls was read from Faults inside the child, as the parent's own copy does not change.
  return {child.ExitCode, child.Said, child.Calls};
}

bool Said(const ToolChild& run, const std::string& text) { return run.Said.find(text) != std::string::npos; }
