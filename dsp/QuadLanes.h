#pragma once

#include <immintrin.h>

/** Four voices' four-float rows in the four 128-bit lanes of an AVX-512 vector, for the paths that
    run four voices at once where the CPU has AVX-512F. Each voice's row keeps its own lane, so an
    in-lane shuffle does for four voices what the four-lane form does for one. Only callable from
    code compiled for AVX-512F (`VESK_AVX512`) and run where the CPU has it. */
#define VESK_AVX512 __attribute__ ((target ("avx512f")))

// GCC 12's AVX-512 headers give the unused merge source of the unmasked intrinsics an undefined
// value, which its own analysis then reports wherever they are inlined. Code that uses them sits
// between these two.
#if defined(__GNUC__) && ! defined(__clang__)
 #define VESK_AVX512_BEGIN _Pragma ("GCC diagnostic push") _Pragma ("GCC diagnostic ignored \"-Wuninitialized\"") \
     _Pragma ("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
 #define VESK_AVX512_END _Pragma ("GCC diagnostic pop")
#else
 #define VESK_AVX512_BEGIN
 #define VESK_AVX512_END
#endif

VESK_AVX512_BEGIN

namespace quadlanes
{
VESK_AVX512 inline __m512 load (const float* a, const float* b, const float* c, const float* d) noexcept
{
    __m512 v = _mm512_castps128_ps512 (_mm_load_ps (a));
    v = _mm512_insertf32x4 (v, _mm_load_ps (b), 1);
    v = _mm512_insertf32x4 (v, _mm_load_ps (c), 2);
    return _mm512_insertf32x4 (v, _mm_load_ps (d), 3);
}

VESK_AVX512 inline void store (float* a, float* b, float* c, float* d, __m512 v) noexcept
{
    _mm_store_ps (a, _mm512_castps512_ps128 (v));
    _mm_store_ps (b, _mm512_extractf32x4_ps (v, 1));
    _mm_store_ps (c, _mm512_extractf32x4_ps (v, 2));
    _mm_store_ps (d, _mm512_extractf32x4_ps (v, 3));
}

/** The same member row of four objects. */
template <typename Object, typename Row>
VESK_AVX512 inline __m512 load (Object* const* o, Row Object::*row) noexcept
{
    return load ((const float*) &(o[0]->*row), (const float*) &(o[1]->*row), (const float*) &(o[2]->*row),
                 (const float*) &(o[3]->*row));
}

template <typename Object, typename Row>
VESK_AVX512 inline void store (Object* const* o, Row Object::*row, __m512 v) noexcept
{
    store ((float*) &(o[0]->*row), (float*) &(o[1]->*row), (float*) &(o[2]->*row), (float*) &(o[3]->*row), v);
}
/** The same row of a member of four objects. */
template <typename Object, typename Part, typename Row>
VESK_AVX512 inline __m512 load (Object* const* o, Part Object::*part, Row Part::*row) noexcept
{
    return load ((const float*) &((o[0]->*part).*row), (const float*) &((o[1]->*part).*row),
                 (const float*) &((o[2]->*part).*row), (const float*) &((o[3]->*part).*row));
}

template <typename Object, typename Part, typename Row>
VESK_AVX512 inline void store (Object* const* o, Part Object::*part, Row Part::*row, __m512 v) noexcept
{
    store ((float*) &((o[0]->*part).*row), (float*) &((o[1]->*part).*row), (float*) &((o[2]->*part).*row),
           (float*) &((o[3]->*part).*row), v);
}
} // namespace quadlanes
VESK_AVX512_END
