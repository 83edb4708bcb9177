#pragma once

#include <map>
#include <string>

namespace mivu::platform::linux {

// Exclusive access to evdev nodes (EVIOCGRAB), counted per node. Several holders may want the same
// node (the multi-touch path and the mouse-interface driver seize interfaces of one device): the
// node is opened and grabbed at its first hold and let go at the last release. The grab lives on
// our open file, so it ends by itself when the process does, however it ends.
//
// This is the one place where the backend grabs evdev nodes.
class EvdevGrabs {
  public:
    EvdevGrabs() = default;
    EvdevGrabs(const EvdevGrabs&) = delete;
    EvdevGrabs& operator=(const EvdevGrabs&) = delete;
    // Lets go of every node still held.
    ~EvdevGrabs();

    // Takes one hold on `devnode`, grabbing it first when no one holds it. Answers 0, or the
    // errno of the open or grab that failed (EBUSY: another program holds the node); a failed
    // hold is not counted.
    int hold(const std::string& devnode);
    // Gives one hold back; the last one ungrabs and closes the node. No effect on a node without
    // holds.
    void release(const std::string& devnode);
    // The node has gone away: its file is closed and its holds are forgotten.
    void forget(const std::string& devnode);

    int holdCount(const std::string& devnode) const;

  private:
    struct Grab {
        int fd = -1;
        int holds = 0;
    };
    static void letGo(Grab& grab);
    std::map<std::string, Grab> grabs_;
};

}  // namespace mivu::platform::linux
