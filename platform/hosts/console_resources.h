// --resources on the console host: after the run, the pictures of FILE's
// resource table (platform/peres decides what they are and what they are
// called), written into the run's folder through the runtime's own file
// writing (the folder held without following links, each picture whole or
// not at all, never over a file), and listed with the run's own pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hosts/picture_listing.h"

namespace rtlib {

struct ResourceOutcome {
    size_t pictures = 0;  // found (and, when writing, written)
    uint64_t bytes = 0;
    bool failed = false;  // a picture could not be written
};

// Reads `file` (a program path), appends one entry per picture of its
// resource table and, when `folder` (a program path) is not empty, writes
// each picture there as a new file (the entry's path is then its program
// path). What it cannot read or write is said on
// standard error, one line each; a file that is no PE image gets one line.
ResourceOutcome add_resource_pictures(const std::string& file, const std::string& folder, std::vector<PictureEntry>* entries);

}  // namespace rtlib
