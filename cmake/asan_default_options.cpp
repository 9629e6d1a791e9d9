// Built into every program of an address-sanitizer build. Without fake
// stacks, this toolchain's sanitizer aborts with a false internal check when
// a cancelled thread unwinds (the logger cancels its control and acquisition
// threads at shutdown).
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }
