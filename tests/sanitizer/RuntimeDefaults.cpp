// The sanitizer runtime's defaults for every test program of the sanitizer tree, before ASAN_OPTIONS.
//
// intercept_tls_get_addr=0: the leak scan of gcc 12's runtime takes a thread's dynamic thread-local
// block that starts 16 bytes into a page (as its allocator places some of the small ones) for one
// with glibc 2.19's header, reads that header's start and size from the allocator's own chunk
// header, and scans the nonsense range: "Tracer caught signal 11" at a program's end, once a module
// opened at run time had a block in any of its threads. glibc has made those blocks with malloc since
// 2.25, and each thread's block table is reached from its thread descriptor, which the scan reads, so
// what a block holds stays a root without the interception.

extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
