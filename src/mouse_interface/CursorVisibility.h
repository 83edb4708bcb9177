#pragma once

namespace mivu {

// Lets a background application such as this one hide the cursor at all: the system honours a
// hide only from the active application unless the process has asked otherwise.
class CursorVisibility {
  public:
    CursorVisibility() = delete;

    // Asks the system once per process, before the first hide, and logs what came of it; a
    // failure is not retried.
    static void allowInBackground();

    // Forgets that it asked, so that a test can watch the first call again.
    static void resetForTesting();

  private:
    static bool done;
};

}  // namespace mivu
