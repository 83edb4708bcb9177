#pragma once

#include <functional>

namespace mivu::test {

// Runs `work` in a forked child process that exits after it, for work that changes what the
// process cannot undo (its standard output, say). Returns the child's exit status; -1 when it did
// not exit normally.
int inChildProcess(const std::function<void()>& work);

}  // namespace mivu::test
