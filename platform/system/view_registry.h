// The live views of files, by their address ranges, for the handler of a
// page that vanished (SIGBUS on Linux, an in-page error on Windows): a fault
// inside a view is a file cut short, any other is someone else's. Changed
// only outside the handler, which only reads (the fault comes from the
// program's own access to a view, never in the middle of a change here).
#pragma once

#include <cstddef>

namespace rtlib::os {

void add_view_range(const void* start, size_t size);
void remove_view_range(const void* start);
bool in_view_range(const void* address);

}  // namespace rtlib::os
