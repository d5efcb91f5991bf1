/* stdlib.h of msvcrt.dll, as much as the examples use. */
#ifndef SAOPT_MSVC_STDLIB_H
#define SAOPT_MSVC_STDLIB_H
typedef unsigned int size_t;
#define NULL ((void *)0)
__declspec(dllimport) void *__cdecl malloc(size_t size);
__declspec(dllimport) void __cdecl free(void *p);
__declspec(dllimport) __declspec(noreturn) void __cdecl exit(int status);
#endif
