// The voice manager: which voice each note lands on in poly mode at every polyphony, also when
// the polyphony shrinks while notes sound; mono mode with and without portamento and after a
// switch from poly; silence without voices; the DC blocker's pole; release requests from other
// threads; and no allocation on the audio thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "BlepTables.h"
#include "HeapCounter.h"
#include "ModMatrix.h"
#include "MultiModeFilter.h"
#include "ParamRig.h"
#include "Signal.h"
#include "Voice.h"
#include "VoiceManager.h"

// --- fixture -------------------------------------------------------------------------------------

namespace
{
struct ManagerRig : ParamRig
{
    float rate;
    std::unique_ptr<VoiceManager> manager = std::make_unique<VoiceManager> (params, freeEnvelope);

    explicit ManagerRig (float sampleRate = 44100.0f) : ParamRig (sampleRate), rate (sampleRate)
    {
        manager->setSampleRate (sampleRate);
        settleSmoothers();
    }

    void step (float& l, float& r)
    {
        beginSample();
        l = r = 0.0f;
        manager->renderSample (l, r);
    }

    std::vector<float> render (int samples)
    {
        std::vector<float> left ((size_t) samples);
        for (int i = 0; i < samples; ++i)
        {
            float r;
            step (left[(size_t) i], r);
        }
        return left;
    }

    Voice& voice (int i) { return manager->getVoice (i); }

    /** Lets every releasing voice die away quickly, then restores the slow release. */
    void finishReleases (float releaseKnob)
    {
        set ("ampRelease", 0.0f);
        render (3000);
        set ("ampRelease", releaseKnob);
    }

    /** Index of the voice, or -1 for null. */
    int indexOf (const Voice* v)
    {
        for (int i = 0; i < VoiceManager::numVoices; ++i)
            if (&manager->getVoice (i) == v)
                return i;
        return -1;
    }

    /** The active list as voice indices, oldest first. */
    std::vector<int> activeList()
    {
        std::vector<int> list;
        for (int i = 0; i < manager->getNumActiveVoices(); ++i)
            list.push_back (indexOf (manager->getActiveVoice (i)));
        return list;
    }

    /** Index of the gated voice playing note, or -1. */
    int gatedVoiceFor (int note)
    {
        for (int i = 0; i < VoiceManager::numVoices; ++i)
            if (voice (i).gate && voice (i).note == note)
                return i;
        return -1;
    }

    void setPolyphony (int count)
    {
        manager->setPolyphony (count);
        render (1);   // the release request is carried out at the next sample
    }
};
} // namespace

//==============================================================================
// Poly allocation at every polyphony: free voices in order, then the oldest releasing voice, then
// the oldest held voice.

class PolyStealing : public ::testing::TestWithParam<int>
{
};

TEST_P (PolyStealing, FreeThenReleasingThenOldest)
{
    const int polyphony = GetParam();
    ManagerRig rig;
    rig.set ("ampRelease", 0.6f);   // releases last long enough to be stolen
    rig.setPolyphony (polyphony);
    ASSERT_EQ (rig.manager->getPolyphony(), polyphony);

    // Free voices are taken in index order.
    for (int i = 0; i < polyphony; ++i)
    {
        rig.manager->noteOn (40 + i, 1.0f);
        rig.render (20);
        EXPECT_EQ (rig.gatedVoiceFor (40 + i), i) << "note " << i;
    }

    // All held: the oldest held voice (voice 0) is taken over, then the next oldest.
    rig.manager->noteOn (80, 1.0f);
    rig.render (20);
    EXPECT_EQ (rig.gatedVoiceFor (80), 0);
    if (polyphony > 1)
    {
        rig.manager->noteOn (81, 1.0f);
        rig.render (20);
        EXPECT_EQ (rig.gatedVoiceFor (81), 1);
    }
    else
    {
        // Mono: voice 0 always, one voice in the list.
        EXPECT_EQ (rig.activeList(), std::vector<int> { 0 });
        return;
    }

    // The newest held voice released: it is taken before any older held voice.
    const int newest = polyphony - 1;
    const int releasedNote = rig.voice (newest).note;
    rig.manager->noteOffPoly (releasedNote);
    rig.render (20);
    EXPECT_EQ (rig.gatedVoiceFor (releasedNote), -1);
    EXPECT_TRUE (rig.voice (newest).isSounding());
    rig.manager->noteOn (90, 1.0f);
    rig.render (20);
    EXPECT_EQ (rig.gatedVoiceFor (90), newest);

    // Voices beyond the polyphony are never used.
    for (int i = polyphony; i < VoiceManager::numVoices; ++i)
        EXPECT_FALSE (rig.voice (i).isSounding()) << i;
    EXPECT_EQ ((int) rig.activeList().size(), polyphony);

    // A finished voice is free again and comes before a releasing one: the newest voice finishes,
    // then voice 0 starts releasing.
    rig.manager->noteOffPoly (90);
    rig.finishReleases (0.6f);
    ASSERT_FALSE (rig.voice (newest).isSounding());
    rig.manager->noteOffPoly (rig.voice (0).note);
    rig.render (20);
    ASSERT_TRUE (rig.voice (0).isSounding());
    rig.manager->noteOn (91, 1.0f);
    rig.render (20);
    EXPECT_EQ (rig.gatedVoiceFor (91), newest);
    EXPECT_FALSE (rig.voice (0).gate);
    EXPECT_TRUE (rig.voice (0).isSounding());
}

INSTANTIATE_TEST_SUITE_P (OneToTwelve, PolyStealing, ::testing::Range (1, 13));

TEST (PolyStealingOrder, ListKeepsTheOrderOfStarts)
{
    ManagerRig rig;
    rig.setPolyphony (3);
    for (int note : { 60, 62, 64 })
        rig.manager->noteOn (note, 1.0f);
    EXPECT_EQ (rig.activeList(), (std::vector<int> { 0, 1, 2 }));
    rig.manager->noteOn (65, 1.0f);   // takes voice 0, which becomes the newest
    EXPECT_EQ (rig.activeList(), (std::vector<int> { 1, 2, 0 }));
    rig.manager->noteOn (67, 1.0f);
    EXPECT_EQ (rig.activeList(), (std::vector<int> { 2, 0, 1 }));
}

// Reducing the polyphony while notes sound releases them all; new notes take the releasing voices
// oldest first and, once those are gone, only voices inside the new polyphony.
TEST (PolyStealingOrder, ReducingPolyphonyWhileNotesSound)
{
    ManagerRig rig;
    rig.set ("ampRelease", 0.6f);
    rig.setPolyphony (6);
    for (int i = 0; i < 6; ++i)
        rig.manager->noteOn (50 + i, 1.0f);
    rig.render (100);

    rig.setPolyphony (3);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FALSE (rig.voice (i).gate) << i;
        EXPECT_TRUE (rig.voice (i).isSounding()) << i;
    }

    // No voice among 0..2 is free: the oldest releasing voices are taken.
    rig.manager->noteOn (70, 1.0f);
    rig.manager->noteOn (71, 1.0f);
    EXPECT_EQ (rig.gatedVoiceFor (70), 0);
    EXPECT_EQ (rig.gatedVoiceFor (71), 1);

    // Once everything has died away, voices 0..2 only.
    rig.manager->allNotesOff();
    rig.finishReleases (0.6f);
    for (int i = 0; i < 5; ++i)
    {
        rig.manager->noteOn (80 + i, 1.0f);
        rig.render (10);
    }
    for (int i = 3; i < VoiceManager::numVoices; ++i)
        EXPECT_FALSE (rig.voice (i).isSounding()) << i;
    EXPECT_EQ (rig.activeList().size(), 3u);
}

//==============================================================================
// Mono mode.

TEST (Mono, PortamentoGlidesBackToTheHeldKey)
{
    ManagerRig rig;
    rig.set ("portamentoMode", 1.0f);
    rig.setPolyphony (1);
    rig.manager->noteOn (60, 1.0f);
    rig.render (100);
    rig.manager->noteOn (64, 1.0f);
    rig.render (100);
    EXPECT_EQ (rig.voice (0).note, 64);

    rig.manager->noteOffMono (64);
    EXPECT_TRUE (rig.voice (0).gate);
    EXPECT_EQ (rig.voice (0).note, 60);
    rig.render (20000);
    EXPECT_EQ (rig.voice (0).glide.current, 60.0f);

    rig.manager->noteOffMono (60);
    EXPECT_FALSE (rig.voice (0).gate);
    EXPECT_EQ (rig.manager->getNumMonoNotes(), 0);
    for (int i = 1; i < VoiceManager::numVoices; ++i)
        EXPECT_FALSE (rig.voice (i).isSounding());
}

TEST (Mono, WithoutPortamentoReleasingTheSoundingKeySilences)
{
    ManagerRig rig;
    rig.set ("portamentoMode", 0.0f);
    rig.setPolyphony (1);
    rig.manager->noteOn (60, 1.0f);
    rig.manager->noteOn (64, 1.0f);
    rig.render (100);

    // Releasing a key that is not sounding changes nothing audible.
    rig.manager->noteOffMono (60);
    EXPECT_TRUE (rig.voice (0).gate);
    rig.manager->noteOn (60, 1.0f);

    rig.manager->noteOffMono (60);   // the sounding key
    EXPECT_FALSE (rig.voice (0).gate);
    EXPECT_EQ (rig.manager->getNumMonoNotes(), 1);   // 64 is still held
    rig.render ((int) rig.rate);
    EXPECT_EQ (measure::maxAbs (rig.render (100)), 0.0);
}

// After a switch from poly to mono while another voice still releases, voice 0 is not in the
// active list; it must be added, or it plays unheard.
TEST (Mono, VoiceZeroIsRenderedAfterSwitchingFromPoly)
{
    ManagerRig rig;
    rig.set ("ampRelease", 0.7f);
    rig.bypassFilters();
    rig.setPolyphony (3);
    rig.manager->noteOn (60, 1.0f);   // voice 0
    rig.manager->noteOn (64, 1.0f);   // voice 1
    rig.render (100);
    rig.voice (0).release();
    rig.set ("ampRelease", 0.0f);
    rig.render (2000);                // voice 0 has finished; voice 1 still held
    ASSERT_FALSE (rig.voice (0).isSounding());
    rig.set ("ampRelease", 0.7f);

    rig.setPolyphony (1);             // releases voice 1, slowly
    ASSERT_TRUE (rig.voice (1).isSounding());
    rig.manager->noteOn (67, 1.0f);   // prunes voice 0 and starts it again
    EXPECT_EQ (rig.activeList(), (std::vector<int> { 1, 0 }));

    // Voice 1 fades; voice 0 keeps sounding (it is held).
    rig.finishReleases (0.7f);
    EXPECT_FALSE (rig.voice (1).isSounding());
    EXPECT_TRUE (rig.voice (0).gate);
    EXPECT_EQ (rig.voice (0).ampEnvelope.stage, adsrSustain);   // it has been rendered
    EXPECT_GT (measure::rms (rig.render (4096)), 0.05);
}

TEST (Mono, KeyStackDropsTheOldestWhenFull)
{
    ManagerRig rig;
    rig.set ("portamentoMode", 1.0f);
    rig.setPolyphony (1);
    const int keys = VoiceManager::monoStackCapacity + 40;
    for (int i = 0; i < keys; ++i)
        rig.manager->noteOn (i % 128, 1.0f);
    EXPECT_EQ (rig.manager->getNumMonoNotes(), VoiceManager::monoStackCapacity);
    EXPECT_EQ (rig.manager->getMonoNote (0), 40 % 128);
    EXPECT_EQ (rig.manager->getMonoNote (VoiceManager::monoStackCapacity - 1), (keys - 1) % 128);
    rig.manager->allNotesOff();
    EXPECT_EQ (rig.manager->getNumMonoNotes(), 0);
    EXPECT_FALSE (rig.voice (0).gate);
}

// Notes outside 0..127 are clamped on the way in, so their note offs still find them.
TEST (NoteRange, OutOfRangeNotesAreReleasedByTheirNoteOff)
{
    for (int polyphony : { 1, 4 })
    {
        ManagerRig rig;
        rig.setPolyphony (polyphony);
        rig.manager->noteOn (-3, 1.0f);
        rig.manager->noteOn (140, 1.0f);
        rig.render (50);
        if (polyphony > 1)
        {
            rig.manager->noteOffPoly (-3);
            rig.manager->noteOffPoly (140);
        }
        else
        {
            rig.manager->noteOffMono (-3);
            rig.manager->noteOffMono (140);
        }
        for (int i = 0; i < VoiceManager::numVoices; ++i)
            EXPECT_FALSE (rig.voice (i).gate) << polyphony << " / " << i;
    }
}

//==============================================================================
// Output and DC blocker.

TEST (ManagerOutput, ExactlyZeroWithoutVoices)
{
    ManagerRig rig;
    for (int i = 0; i < 20000; ++i)
    {
        float l = 1.0f, r = 1.0f;
        rig.manager->renderSample (l, r);
        ASSERT_EQ (l, 0.0f);
        ASSERT_EQ (r, 0.0f);
    }

    // After voices have played and been pruned again.
    rig.manager->noteOn (60, 1.0f);
    rig.render (2000);
    rig.manager->releaseAll();
    rig.render (40000);   // past a pruning point
    ASSERT_EQ (rig.manager->getNumActiveVoices(), 0);
    EXPECT_EQ (measure::maxAbs (rig.render (1000)), 0.0);
}

// Once the last voice has gone silent (but before it is pruned) the blocker's input is 0 and its
// output decays by its pole r = 0.999 - highPass x min (1, 44100 / rate) per sample.
TEST (ManagerOutput, DcBlockerDecaysByItsPole)
{
    const struct
    {
        float rate, knob;
    } cases[] = { { 44100.0f, 0.0f }, { 44100.0f, 0.5f }, { 44100.0f, 1.0f }, { 96000.0f, 0.0f },
                  { 96000.0f, 1.0f }, { 22050.0f, 0.7f } };

    for (const auto& c : cases)
    {
        ManagerRig rig (c.rate);
        rig.set ("highPass", c.knob);
        rig.set ("osc1Waveform", ParamRig::waveform (2));
        rig.set ("subOscWaveform", 0.0f);
        rig.set ("filter1Cutoff", 0.2f);   // a slow filter tail leaves the blocker with a DC state
        rig.manager->noteOn (30, 1.0f);
        rig.render (3000);
        rig.manager->releaseAll();

        // Until the voice stops sounding.
        int guard = 0;
        while (rig.voice (0).isSounding() && ++guard < 16000)
            rig.render (1);
        ASSERT_LT (guard, 16000);
        ASSERT_EQ (rig.manager->getNumActiveVoices(), 1);

        const auto tail = rig.render (6);
        const double r = 0.999 - (double) c.knob * c.knob * std::fmin (1.0, 44100.0 / c.rate);
        for (size_t i = 2; i < tail.size(); ++i)
        {
            ASSERT_NE (tail[i - 1], 0.0f) << c.rate << " / " << c.knob;
            EXPECT_NEAR (tail[i] / tail[i - 1], r, 1.0e-4) << c.rate << " / " << c.knob << " at " << i;
        }
    }
}

// One voice through the manager against the same voice rendered on its own: the manager's output
// is the voice's sum through y = x - x' + r y', times two thirds.
TEST (ManagerOutput, OutputIsTwoThirdsOfTheBlockedSum)
{
    for (float knob : { 0.0f, 0.6f })
    {
        ManagerRig rig;
        ParamRig single;
        ModMatrix matrix (single.params);
        BlepTables tables;
        Voice voice (single.params, matrix, single.freeEnvelope, 0, tables);
        voice.setSampleRate (44100.0f);
        single.settleSmoothers();   // the manager rig's constructor has settled once already
        for (auto* r : { (ParamRig*) &rig, &single })
        {
            r->set ("highPass", knob);
            r->set ("osc1Pan", 0.2f);
            r->settleSmoothers();
        }

        rig.manager->noteOn (57, 1.0f);
        voice.noteOn (57, 1.0f);
        const float pole = 0.999f - single.params.highPass.load();
        float previousIn[2] {}, previousOut[2] {};
        for (int i = 0; i < 3000; ++i)
        {
            float l, r;
            rig.step (l, r);

            single.beginSample();
            float x[2] {};
            voice.renderSample (x[0], x[1]);
            float expected[2];
            for (int c = 0; c < 2; ++c)
            {
                const float y = x[c] - previousIn[c] + pole * previousOut[c];
                previousIn[c] = x[c];
                previousOut[c] = y;
                expected[c] = y * 0.6666666f;
            }
            ASSERT_EQ (l, expected[0]) << knob << " at " << i;
            ASSERT_EQ (r, expected[1]) << knob << " at " << i;
        }
    }
}

//==============================================================================
// Where the CPU has AVX-512, the resamplers and filters of four voices run in one vector; the
// rest of a chord runs in the AVX or four-lane forms. Every count of voices, in both routings
// and with each source routed somewhere else, must give the same bits either way.
TEST (ManagerOutput, FourVoicesToAVectorGiveTheBitsOfTheOtherForms)
{
    struct RestoreAvx512
    {
        ~RestoreAvx512() { MultiModeFilter::useAvx512 (true); }
    } restore;

    const auto render = [] (int voices, bool parallel, bool avx512)
    {
        MultiModeFilter::useAvx512 (avx512);
        ManagerRig rig;
        rig.set ("subOscWaveform", ParamRig::waveform (3));
        rig.set ("noiseVolume", 0.4f);
        rig.set ("filterRouting", parallel ? 1.0f : 0.0f);
        rig.set ("filter1Resonance", 0.8f);
        rig.set ("filter2Cutoff", 0.45f);
        rig.set ("filterBalance", 0.3f);
        rig.set ("filter2Osc2", 1.0f);   // oscillator 2 to both filters in parallel routing
        rig.set ("filter1Noise", 0.0f);  // the noise past the filters
        rig.set ("filter2Noise", 0.0f);
        rig.settleSmoothers();
        rig.manager->setPolyphony (12);
        rig.render (1);
        for (int v = 0; v < voices; ++v)
            rig.manager->noteOn (40 + 5 * v, 0.5f + 0.04f * (float) v);
        std::vector<float> out;
        for (int i = 0; i < 1500; ++i)
        {
            if (i == 700 && voices > 1)
                rig.manager->noteOffPoly (40);   // one voice releases, the others go on
            float l, r;
            rig.step (l, r);
            out.push_back (l);
            out.push_back (r);
        }
        return out;
    };

    for (bool parallel : { false, true })
        for (int voices = 1; voices <= 12; ++voices)
        {
            SCOPED_TRACE (testing::Message() << voices << " voices, " << (parallel ? "parallel" : "serial"));
            const auto wide = render (voices, parallel, true);
            const auto narrow = render (voices, parallel, false);
            ASSERT_EQ (std::memcmp (wide.data(), narrow.data(), wide.size() * sizeof (float)), 0);
            EXPECT_GT (measure::rms (wide), 1.0e-4);
        }
}

//==============================================================================
// Threads and allocation.

// A listener on another thread changes the polyphony while the audio thread plays: the change
// releases every voice at the audio thread's next sample, and nothing else touches the voices.
TEST (ManagerThreads, PolyphonyChangesFromAnotherThreadReleaseAtTheNextSample)
{
    ManagerRig rig;
    rig.setPolyphony (8);
    std::atomic<bool> stop { false };
    std::thread listener ([&]
                          {
                              int n = 2;
                              while (! stop.load())
                              {
                                  rig.manager->setPolyphony (n);
                                  n = n == 12 ? 2 : n + 1;
                                  std::this_thread::yield();
                              }
                          });
    for (int i = 0; i < 2000; ++i)
    {
        rig.manager->noteOn (40 + i % 50, 1.0f);
        float l, r;
        rig.step (l, r);
        ASSERT_TRUE (std::isfinite (l));
        if (i % 7 == 0)
            rig.manager->noteOffPoly (40 + (i / 2) % 50);
    }
    stop = true;
    listener.join();

    rig.manager->setPolyphony (4);
    rig.manager->noteOn (60, 1.0f);
    EXPECT_GE (rig.gatedVoiceFor (60), 0);   // not yet released: the request waits for a sample
    rig.render (1);
    for (int i = 0; i < VoiceManager::numVoices; ++i)
        EXPECT_FALSE (rig.voice (i).gate) << i;
}

TEST (ManagerThreads, AllNotesOffRequestEmptiesTheKeyStack)
{
    ManagerRig rig;
    rig.setPolyphony (1);
    rig.manager->noteOn (60, 1.0f);
    rig.manager->noteOn (62, 1.0f);
    rig.manager->requestAllNotesOff();
    EXPECT_EQ (rig.manager->getNumMonoNotes(), 2);
    rig.render (1);
    EXPECT_EQ (rig.manager->getNumMonoNotes(), 0);
    EXPECT_FALSE (rig.voice (0).gate);
}

TEST (ManagerAllocation, NotesAndRenderingNeverAllocate)
{
    ManagerRig rig;
    rig.set ("osc1NumberOfVoices", 1.0f);
    rig.set ("osc2NumberOfVoices", 1.0f);
    rig.set ("osc2Waveform", ParamRig::waveform (2));
    rig.set ("portamentoMode", 1.0f);

    ScopedHeapCount heap;
    for (int polyphony : { 12, 1, 5 })
    {
        rig.manager->setPolyphony (polyphony);
        for (int i = 0; i < 300; ++i)
        {
            rig.manager->noteOn (30 + (i * 7) % 70, 0.8f);
            float l, r;
            for (int k = 0; k < 20; ++k)
                rig.step (l, r);
            if (polyphony == 1)
                rig.manager->noteOffMono (30 + (i * 5) % 70);
            else
                rig.manager->noteOffPoly (30 + (i * 5) % 70);
        }
        rig.manager->allNotesOff();
        for (int k = 0; k < 20000; ++k)
        {
            float l, r;
            rig.step (l, r);
        }
    }
    EXPECT_EQ (heap.allocations(), 0);
}

//==============================================================================
// The voice manager reads the oscillator settings once per sample and lets the voices skip
// comparing them while they stay the same. A change must still reach every sounding voice at the
// next sample, and a voice that starts between two samples must end up with the settings of the
// next sample even when they changed and changed back around its start.
TEST (ManagerSettings, OscillatorSettingsReachEverySoundingVoice)
{
    ManagerRig rig;
    rig.setPolyphony (4);
    for (int v = 0; v < 4; ++v)
        rig.manager->noteOn (48 + 5 * v, 0.8f);
    rig.render (200);

    const auto expectEvery = [&] (int wave, int count, const char* what)
    {
        for (int i = 0; i < rig.manager->getNumActiveVoices(); ++i)
        {
            const Voice& v = *rig.manager->getActiveVoice (i);
            EXPECT_EQ (v.oscillator1.waveform, wave) << what << ", voice " << i;
            EXPECT_EQ (v.oscillator1.voiceCount, count) << what << ", voice " << i;
        }
    };
    const int wave = rig.voice (0).oscillator1.waveform;
    const int count = rig.voice (0).oscillator1.voiceCount;

    rig.set ("osc1Waveform", ParamRig::waveform (2));
    rig.set ("osc1NumberOfVoices", 1.0f);
    rig.render (1);
    const int newWave = rig.voice (0).oscillator1.waveform;
    const int newCount = rig.voice (0).oscillator1.voiceCount;
    ASSERT_NE (newWave, wave);
    ASSERT_NE (newCount, count);
    expectEvery (newWave, newCount, "after a change");

    // A voice that has played before takes the next note.
    rig.manager->noteOffPoly (48);
    rig.finishReleases (0.3f);
    ASSERT_EQ (rig.gatedVoiceFor (48), -1);

    // Changed, a note started, changed back: all in one gap between two samples.
    rig.set ("osc1Waveform", ParamRig::waveform (3));
    rig.set ("osc1NumberOfVoices", 0.0f);
    rig.manager->noteOn (80, 0.8f);
    rig.set ("osc1Waveform", ParamRig::waveform (2));
    rig.set ("osc1NumberOfVoices", 1.0f);
    rig.render (20);
    ASSERT_EQ (rig.manager->getNumActiveVoices(), 4);
    expectEvery (newWave, newCount, "after a change around a note start");
}
