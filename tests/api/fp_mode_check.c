/* Built with the project's flags: on 32-bit x86 the engine's doubles must be
 * computed in SSE2 registers (53-bit rounding), never on the x87 stack. */
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 build without -msse2 -mfpmath=sse"
#endif

int saopt_fp_mode_checked(void);
int saopt_fp_mode_checked(void) { return 1; }
