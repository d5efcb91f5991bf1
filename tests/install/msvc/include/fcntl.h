/* fcntl.h of msvcrt.dll, as much as the examples use. */
#ifndef SAOPT_MSVC_FCNTL_H
#define SAOPT_MSVC_FCNTL_H
#define _O_BINARY 0x8000
#endif
