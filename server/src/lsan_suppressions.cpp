// Sanitizer suppressions for sanitizer builds of kdsim-server.
// Leaks: libtirpc's pmap_set and pmap_unset each leave an address buffer of
// 16 bytes behind (__rpc_uaddr2taddr_af), once per registration; not a leak
// of the server.
extern "C" const char *__lsan_default_suppressions() { return "leak:__rpc_uaddr2taddr_af\n"; }
