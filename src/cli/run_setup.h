// Process settings for runs that open many files one after the other.
#pragma once

namespace kelvane::cli {

// Each file opened or frame read takes a buffer of a few hundred kilobytes and gives it back. By
// default the allocator returns such memory to the system at once and takes it again for the next
// one, so that every file costs dozens of page faults; keeping it is several times faster.
void ConfigureAllocatorForManyFiles();

// The listing's threads hand every file to one another and never run at the same time. Kept on the
// processor the program started on, each hand-over is a switch between threads instead of a wake-up
// sent to another processor, which costs more, in virtual machines most of all. For the threads made
// from now on, and for this one.
void KeepThreadsOnOneProcessor();

}  // namespace kelvane::cli
