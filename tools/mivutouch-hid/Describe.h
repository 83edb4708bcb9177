#pragma once

#include <iosfwd>

#include "platform/hid/ElementTree.h"

namespace mivu::hidtool {

// The element tree, one element a line, children indented below their collection, then the list
// of reports with their lengths.
void printElementTree(const platform::hid::ElementTree& tree, std::ostream& out);

// The five figures of `describe --summary`, one `name: value` line each.
void printSummary(const platform::hid::ElementTree& tree, std::ostream& out);

}  // namespace mivu::hidtool
