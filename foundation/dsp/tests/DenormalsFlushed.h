#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// For as long as it lives, the calling thread flushes denormal numbers to zero, as the audio
// thread does; the mode before is put back however the scope ends (a failed ASSERT returns).
class DenormalsFlushed
{
public:
#if defined(__SSE__)
    DenormalsFlushed() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~DenormalsFlushed() { _mm_setcsr (saved); }

private:
    unsigned saved;
#endif
};
