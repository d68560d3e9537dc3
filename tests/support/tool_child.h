// tests/support/tool_child.h — a zaznam-tool subcommand run in-process in a
// child, as the tool's main runs it, so that a test can change the Dos
// seam under it; its lines on stderr and its exit code come back.
// Owns: nothing; the child is fault_child.h's RunInChild, with the tool's
// start and end around the subcommand.
// Used by: the tool's tests that fail host calls or look at its words.
//
//   const ToolChild run = RunToolInChild(ImportDatabase,
//       [] { Options.Args = {"KNIHY", "in.csv"}; },   // the options
//       [] { ArmFault(n, false); });                  // the seam
//   ... run.Code, run.Said, and the files left
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ToolChild {
  int Code = -1;       // the tool's exit code; -1 when it did not exit
  std::string Said;    // its lines on stderr
  int32_t Calls = 0;   // faultable host calls (fault_dos.h) made after arm
};

// In a child, with the clock pinned (so that the files of two runs
// compare): setUp (Options), StartTool, arm, then the subcommand run, whose
// code ends the tool through Finish; a failure of the store ends it as it
// ends the tool.
ToolChild RunToolInChild(const std::function<int()>& run, const std::function<void()>& setUp,
                         const std::function<void()>& arm);

// Whether the run said text somewhere.
bool Said(const ToolChild& run, const std::string& text);
