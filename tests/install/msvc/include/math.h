/* math.h of msvcrt.dll, as much as the examples use. */
#ifndef SAOPT_MSVC_MATH_H
#define SAOPT_MSVC_MATH_H
__declspec(dllimport) double __cdecl sqrt(double x);
#endif
