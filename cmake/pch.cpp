// Compiles the shared precompiled headers; nothing of its own.
