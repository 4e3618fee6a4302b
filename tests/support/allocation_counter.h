// Counts the allocations of the whole test program while counting is on, on
// every thread. Linking it replaces the global operator new and delete (and,
// in builds without a sanitizer, malloc and its relatives); outside a counted
// stretch they only forward to the C library's allocator.
#pragma once

#include <cstdint>

// Both counts to 0, then counting on.
void StartCountingAllocations();
void StopCountingAllocations();
// Calls of any operator new, and of malloc, calloc, realloc or an aligned
// allocation, since the last start (the second is always 0 in sanitizer
// builds, whose own malloc is left in place).
uint32_t CountedNewCalls();
uint32_t CountedMallocCalls();
// Writes the stack of the first allocation ever counted to standard error,
// once.
void PrintFirstCountedAllocation();
