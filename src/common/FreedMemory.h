#pragma once

// Hands what the allocator keeps of freed memory (in every thread's arena) back to the system:
// once a scan's records, or the screens that showed them, are gone, or once a walk that held
// much while it ran has ended and others still run.
void ReleaseFreedMemory();

// Gives every block of a mebibyte or more a mapping of its own, handed back to the system the
// moment it is freed. Called once, first thing in a program that scans. Left alone, glibc raises
// that bound to the size of each such block freed (up to 32 MiB); from then on a scan's large
// buffers (a growing list's old storage, a walk's sets, a run of pages) come from the threads'
// arenas and stay there, idle, once freed.
void ReturnLargeBlocksWhenFreed();
