#include "MultiModeFilter.h"

namespace
{
// Mix of ladder input x and stage outputs y1..y4 per mode:
// output = input x - stage1 y1 + stage2 y2 - stage3 y3 + stage4 y4.
struct ModeMix
{
    float input, stage1, stage2, stage3, stage4;
};

constexpr ModeMix modeMixes[MultiModeFilter::numModes] = {
    { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },   // LP 4P
    { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },   // LP 3P (inverted)
    { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },   // LP 2P
    { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },   // LP 1P (inverted)
    { 1.0f, 2.0f, 1.0f, 0.0f, 0.0f },   // HP 2P: (1 - H)^2
    { 1.0f, 3.0f, 3.0f, 1.0f, 0.0f },   // HP 3P: (1 - H)^3
    { 0.0f, 0.0f, 1.0f, 2.0f, 1.0f },   // BP 4P: H^2 (1 - H)^2
    { 1.0f, 2.0f, 2.0f, 0.0f, 0.0f },   // Notch 2P: (1 - H)^2 + H^2, zero at the cutoff
    { 1.0f, 3.0f, 6.0f, 4.0f, 0.0f },   // All Pass: (1 + (1 - 2H)^3) / 2, dry plus a three-pole all-pass
};

constexpr ModeMix silentMix { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

inline void store (float* p, __m128 v) noexcept { _mm_store_ps (p, v); }
} // namespace

MultiModeFilter::MultiModeFilter() noexcept
{
    for (int i = 0; i < 4; ++i)
        output[i] = 0.0f;
    clear();
    setModeA (lowPass4);
    setModeB (lowPass4);
}

void MultiModeFilter::clear() noexcept
{
    const __m128 zero = _mm_setzero_ps();
    store (stage1, zero);
    store (stage2, zero);
    store (stage3, zero);
    store (stage4, zero);
    store (previousInput, zero);
}

void MultiModeFilter::setModeA (int mode) noexcept { setMode (modeA, mode, 0); }
void MultiModeFilter::setModeB (int mode) noexcept { setMode (modeB, mode, 2); }

void MultiModeFilter::setMode (int& current, int mode, int lane0) noexcept
{
    if (mode == current)
        return;

    current = mode;
    const ModeMix& mix = (mode >= 0 && mode < numModes) ? modeMixes[mode] : silentMix;
    for (int lane = lane0; lane < lane0 + 2; ++lane)
    {
        mixInput[lane] = mix.input;
        mixStage1[lane] = mix.stage1;
        mixStage2[lane] = mix.stage2;
        mixStage3[lane] = mix.stage3;
        mixStage4[lane] = mix.stage4;
    }
}
