// Linked into every fuzz target: the allocator's defaults make most of a run's time. A 256 MB
// quarantine of freed blocks cycles the whole heap through cold pages, and every block keeps a
// 30-frame stack. A run frees far less than 32 MB, so a block freed in it stays unusable for the
// rest of it. Each block keeps two frames of its stack (the allocation and its caller): storing
// five took a sixth of a text parser's run. A finding is rerun with
// ASAN_OPTIONS=malloc_context_size=30 for the full stacks.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=32:malloc_context_size=2"; }
