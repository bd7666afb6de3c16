#pragma once
// Runs the worker against the fake platform side with a payload built byte
// by byte, for the tests of what follows the copy pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RunLog.h"
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "install/Worker.h"
#include "payload/ContainerBytes.h"
#include "platform/fake/FakePlatform.h"

inline std::vector<std::uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Keeps the container's bytes alive for the run; returns the worker's exit
// code. The run keeps no log; `options` as the command line gave them.
inline int RunWorkerWith(fake::FakePlatform& fake, const UpdateDialogState& dlg, RunState& run,
                         const std::vector<TestEntry>& entries, std::vector<std::uint8_t>& block,
                         const RunOptions& options = {}) {
  block = MakeContainer(entries);
  std::string reason;
  OpenedPayload opened;
  opened.packed = true;
  EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), opened.container, reason)) << reason;
  RunLog log(fake.files, fake.system, "");
  return RunWorker(dlg, options, run, fake.platform, opened, log);
}
