// The container step of a run: the members of every zip, gzip and tar archive
// the run's content holds (platform/containers finds and unpacks them), each
// read as a file of its own through the whole extraction, containers inside
// it included, into a folder named after its path in the archive.
//
// How a member runs. Its bytes become the run's content for the time it is
// read (Run::enter_member: marks, walk bound, duplicates and containers of
// its own; the content before is kept as it was and made the run's again
// after it), and the image's ExtractFile is called for it as for a file,
// then this step again for the containers inside it. A member whose bytes
// are exactly one picture of a chosen format is written under its own name
// instead (word/media/image1.png), and read no further.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/run.h"

namespace rtlib {

// Containers inside containers are opened this many deep; a deeper one is
// named in one line and not opened.
constexpr size_t kMostContainerDepth = 16;
// The members read of one container; the rest are named in one line.
constexpr size_t kMostMembers = 65536;
// A member that unpacks to more bytes than this goes to an unnamed file of
// its own (os::make_scratch) and is viewed from there, not held in memory.
constexpr uint64_t kMemberInMemory = uint64_t(64) << 20;
// What the members being read at once (one at each depth) may hold in all:
// a member that would pass it is named and not read, so the address space of
// a 32-bit process is never exhausted by a deep nesting.
constexpr uint64_t kMostHeldAtOnce = uint64_t(1) << 30;

// The content's containers and the stored members the step will read
// (Run::containers calls it once per content).
void plan_containers(Run& run, ContainerPlan* plan);

// Whether the deflated member of the plan unpacks whole (its CRC-32 and
// size right), marked checked for the step when it does.
bool deflated_member_whole(Run& run, ContainerPlan* plan, size_t container, size_t member);

// The container step for the run's content, the file the program named (the
// content is read now when no pass read it): the pictures not written, or -1
// when the file cannot be read.
int32_t extract_containers(const ProgramText& file, const ProgramText& folder);

// One file's whole extraction: the image's ExtractFile (the routine
// ImageEntry registered as kRoutineExtractFile), then the container step.
// -1 when the file cannot be read, else the pictures not written.
int32_t extract_whole_file(const ProgramText& file, const ProgramText& folder);

}  // namespace rtlib
