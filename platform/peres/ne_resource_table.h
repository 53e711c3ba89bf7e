// The resource table of an NE image (a 16-bit executable or library, an
// .icl icon library), read from the file's bytes alone into the same table
// the PE reader makes, so that the same code makes its pictures and names
// them. NE has no languages: every resource is language 0000, as a PE
// image's language-neutral ones are.
//
// The table is a flat list (types, each with its resources, then the
// names), so no walk can loop; every count is bounded by the bytes that can
// hold it and every offset checked against the file. What cannot be read is
// left out and said in one problem line per type, and everything else is
// still read.
#pragma once

#include "platform/peres/resource_table.h"

namespace picx::peres {

// True when the bytes start like an NE image (DOS header pointing at "NE").
bool is_ne_image(ByteView file);

// The resources of an NE image. A failure means the bytes are no NE image
// picx can read; one without resources gives an empty table. `work`, when
// given, counts one step for each type and each resource record read; once
// it is spent the walk stops, keeps what it read and says so in one line.
Result<ResourceTable> read_ne_resource_table(ByteView file, pictures::WalkBound* work = nullptr);

// A PE or NE image: the files whose resource tables the resource step reads.
bool has_resource_table(ByteView file);
Result<ResourceTable> read_image_resources(ByteView file, pictures::WalkBound* work = nullptr);

}  // namespace picx::peres
