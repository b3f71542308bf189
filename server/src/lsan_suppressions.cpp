// Sanitizer suppressions for sanitizer builds of kdsim-server.
// Leaks: libtirpc's pmap_set and pmap_unset each leave an address buffer of
// 16 bytes behind (__rpc_uaddr2taddr_af), once per registration; not a leak
// of the server.
extern "C" const char *__lsan_default_suppressions() { return "leak:__rpc_uaddr2taddr_af\n"; }
// ThreadSanitizer: libdbus (under libavahi-client) takes two of its own
// locks in either order within one thread as a connection opens and closes;
// no lock of the server's is involved. libtirpc's xdr_opaque reads the
// padding after opaque data and strings into one static scratch buffer that
// nothing reads: connections decoding calls at once race only on that.
extern "C" const char *__tsan_default_suppressions() { return "deadlock:libdbus-1.so\nrace:libtirpc.so\n"; }
