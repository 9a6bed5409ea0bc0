#pragma once

#include "editor/LiveStatus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <optional>

namespace qel::ui
{

/** The hosts the setup guide covers. */
enum class Daw
{
    abletonLive = 0,
    logicPro = 1
};

/** The setup guides' page on the maker's site; each guide is an anchor on it. */
inline constexpr const char* setupPageAddress = "https://qelaudio.com/pages/setup";

/** The guide's host for a plug-in host type; nothing for a host it doesn't cover. */
std::optional<Daw> recogniseHost (juce::PluginHostType::HostType);

/** The address of a setup guide page: 1 Ableton Live, 2 Logic Pro, 3 troubleshooting,
    anything else the first steps. */
juce::String setupGuideAddress (int pageIndex);

/** The four steps that put the harmonizer into the host, in order. */
juce::StringArray setupSteps (Daw);

/** One line of the live check: what it is about, what it says, and how its light shows. */
struct LiveCheckRow
{
    juce::String name;
    juce::String value;
    juce::Colour colour;
    bool dotOn = false;
};

/** The MIDI, Audio and Harmony lines for a snapshot. */
std::array<LiveCheckRow, 3> liveCheckRows (const LiveStatus&);

/** Step-by-step setup for a plug-in host, with a live check of MIDI, audio and harmony. */
class OnboardingPanel : public juce::Component
{
public:
    /** Shows the recognised host's steps, or the host the player picked last time. */
    explicit OnboardingPanel (juce::PluginHostType::HostType host = juce::PluginHostType().type);
    ~OnboardingPanel() override;

    /** Keeps the snapshot; repaints only when something the panel shows has changed. */
    void setLiveStatus (const LiveStatus&);

    /** Shows that host's steps and remembers the choice for the next panel. */
    void setDaw (Daw);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onClose;
    std::function<void (Daw)> onOpenGuide;

    Daw daw = Daw::abletonLive;
    juce::String detectedText;
    LiveStatus liveStatus;
    juce::TextButton abletonButton { "Ableton Live" };
    juce::TextButton logicButton { "Logic Pro" };
    juce::TextButton guidesButton { "Setup guides" };
    juce::TextButton doneButton { "Done" };

private:
    void paintSteps (juce::Graphics&) const;
    void paintLiveCheck (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnboardingPanel)
};

} // namespace qel::ui
