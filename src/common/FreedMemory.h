#pragma once

// Hands what the allocator keeps of freed memory (in every thread's arena) back to the system:
// once a scan's records, or the screens that showed them, are gone, or once a walk that held
// much while it ran has ended and others still run.
void ReleaseFreedMemory();
