#pragma once

#include "editor/LiveStatus.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

/** The guide's host for a plug-in host type; nothing for a host it doesn't cover. */
std::optional<Daw> recogniseHost (juce::PluginHostType::HostType);

/** The address of a setup guide page: 1 Ableton Live, 2 Logic Pro, anything else the first steps. */
juce::String setupGuideAddress (int pageIndex);

/** Step-by-step setup for a plug-in host, with a live check of MIDI, audio and harmony. */
class OnboardingPanel : public juce::Component
{
public:
    OnboardingPanel();
    ~OnboardingPanel() override;

    void setLiveStatus (const LiveStatus&);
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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnboardingPanel)
};

} // namespace qel::ui
