/* io.h of msvcrt.dll, as much as the examples use. */
#ifndef SAOPT_MSVC_IO_H
#define SAOPT_MSVC_IO_H
__declspec(dllimport) int __cdecl _setmode(int fd, int mode);
#endif
