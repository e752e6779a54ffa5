/*
 * Keeps at most one registered panel shown. The panels, triggers and shown bounds sit in parallel
 * arrays joined by index, and current records the panel shown. switchTo shrinks the old panel into
 * its trigger and grows the new one out of its own, both through one animator. The timer then
 * snaps every panel to its final state.
 */
#include "ComponentSwitcher.h"

int ComponentSwitcher::animationDuration = 175;

ComponentSwitcher::ComponentSwitcher() = default;

ComponentSwitcher::~ComponentSwitcher()
{
    // Stopped here because the Timer base is destroyed only after the animator and arrays, so a
    // callback in between would reach destroyed members.
    stopTimer();
}

void ComponentSwitcher::addPanel (juce::Component* panel, juce::Component* trigger,
                                  juce::Rectangle<int> boundsWhenShown)
{
    panels.add (panel);
    triggers.add (trigger);
    panelBounds.add (boundsWhenShown);
}

void ComponentSwitcher::sendBackCurrent()
{
    auto* shown = current.get();
    if (shown == nullptr)
        return;
    for (int i = 0; i < panels.size(); ++i)
    {
        auto* trigger = triggers[i].get();
        // A panel whose trigger is gone is not animated; the snap hides it once it is no longer
        // current.
        if (panels[i].get() == shown && trigger != nullptr)
            animator.animateComponent (shown, trigger->getBounds(), 0.0f, animationDuration, false, 0.2, 0.8);
    }
}

void ComponentSwitcher::switchTo (juce::Component* target)
{
    auto* previous = current.get();
    // Every switch restarts the countdown to the snap, so the snap never cuts
    // an animation short.
    startTimer (animationDuration + 10);

    // A second switch to the shown panel closes it; a null target with nothing shown only clears
    // current.
    if (target == previous)
    {
        sendBackCurrent();
        current = nullptr;
        return;
    }

    sendBackCurrent();
    current = target;
    if (target == nullptr)
        return;

    for (int i = 0; i < panels.size(); ++i)
    {
        auto* panel = panels[i].get();
        if (panel == nullptr || panel != target)
            continue;
        // Starts transparent on its trigger's bounds so that it grows out of the trigger; with the
        // trigger gone it grows from wherever it already was.
        panel->setAlpha (0.0f);
        if (auto* trigger = triggers[i].get())
            panel->setBounds (trigger->getBounds());
        panel->setVisible (true);
        animator.animateComponent (panel, panelBounds[i], 1.0f, animationDuration, false, 0.2, 0.8);
    }
}

void ComponentSwitcher::hideCurrent()
{
    // Relies on switchTo closing a panel that is already shown.
    if (auto* shown = current.get())
        switchTo (shown);
}

bool ComponentSwitcher::isCurrent (juce::Component* component) const
{
    auto* shown = current.get();
    return shown != nullptr && shown == component;
}

void ComponentSwitcher::snapPanels()
{
    auto* shown = current.get();
    for (int i = 0; i < panels.size(); ++i)
    {
        auto* panel = panels[i].get();
        if (panel == nullptr)
            continue;
        if (panel == shown)
        {
            panel->setVisible (true);
            panel->setBounds (panelBounds[i]);
        }
        else
        {
            panel->setVisible (false);
        }
    }
}

void ComponentSwitcher::timerCallback()
{
    // Passing true moves each animated panel to its final bounds before the snap.
    animator.cancelAllAnimations (true);
    snapPanels();
}
