// A mouse gesture replayed the way JUCE dispatches it, for tests of
// components without a display.
#pragma once

#include "MessageTestSupport.h"

#include <vector>

namespace TestSupport
{
// One mouse gesture. The press goes to the component JUCE would pick under the
// mouse; the drags and the release of the gesture go to that same component,
// in its own coordinates, as JUCE sends them. Points are given in the root's
// coordinates. Messages are flushed after every event, as between real events.
class MouseGesture
{
public:
    explicit MouseGesture (juce::Component& rootComponent) : root (rootComponent) {}

    juce::Component* press (juce::Point<int> p)
    {
        target = root.getComponentAt (p);
        downPosition = p;
        downTime = juce::Time::getCurrentTime();
        moved = false;
        if (auto* t = target.getComponent())
            t->mouseDown (makeEvent (p));
        deliverMessages (1);
        return target.getComponent();
    }

    void drag (juce::Point<int> p)
    {
        moved = moved || p.getDistanceFrom (downPosition) >= 4;
        if (auto* t = target.getComponent())
            t->mouseDrag (makeEvent (p));
        deliverMessages (1);
    }

    void release (juce::Point<int> p)
    {
        if (auto* t = target.getComponent())
            t->mouseUp (makeEvent (p));
        deliverMessages (1);
    }

    // Press, drag along every point, release at the last one.
    void run (const std::vector<juce::Point<int>>& path)
    {
        if (path.empty())
            return;
        press (path.front());
        for (size_t i = 1; i < path.size(); ++i)
            drag (path[i]);
        release (path.back());
    }

    // The component that received the press, while it exists.
    juce::Component* getTarget() const { return target.getComponent(); }

private:
    juce::MouseEvent makeEvent (juce::Point<int> p) const
    {
        auto* t = target.getComponent();
        const auto local = t->getLocalPoint (&root, p).toFloat();
        const auto localDown = t->getLocalPoint (&root, downPosition).toFloat();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, t, t,
                                 juce::Time::getCurrentTime(), localDown, downTime, 1, moved);
    }

    juce::Component& root;
    juce::Component::SafePointer<juce::Component> target;
    juce::Point<int> downPosition;
    juce::Time downTime;
    bool moved = false;
};
} // namespace TestSupport
