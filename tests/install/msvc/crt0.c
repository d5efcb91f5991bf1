/* Start-up of a console program without the Microsoft C runtime's own: main,
 * then exit, which flushes the streams. */
#include <stdlib.h>

int main(void);

/* Referenced by every object that uses floating point, as in MSVC. */
int _fltused = 0;

void __cdecl mainCRTStartup(void) { exit(main()); }
