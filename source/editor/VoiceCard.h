#pragma once

#include "editor/LevelBar.h"
#include "editor/MuteButton.h"
#include "editor/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qel::ui
{

/** One voice's controls. Not a component: its children belong to the editor. */
struct VoiceCard
{
    juce::Label titleLabel;
    juce::Slider intervalKnob;
    juce::Label valueLabel;
    juce::Label nameLabel;
    juce::Label centsCaption;
    juce::Slider centsSlider;
    MuteButton muteButton;
    LevelBar levelBar { accent, textWhite };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> intervalAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> centsAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment;
    bool active = false;
    int lastInterval = 0;
    float displayPos = 0.5f;
    bool animating = false;
    int flashTicks = 0;
};

/** The musical name of an interval of -24..24 semitones, e.g. "5th up". */
juce::String intervalName (int semitones);

} // namespace qel::ui
