// One field of outside input for the input-cost benchmark: made at the
// largest size the plug-in accepts, then read by the plug-in's own code and by
// a peer that reads the same bytes, so that each cost shows per MB and as a
// ratio to the peer's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct InputCost
{
    struct Input
    {
        std::size_t bytes = 0; // size of the input
        std::function<void()> read; // the plug-in's reading of it
        std::string peerName; // what the peer is
        std::function<void()> peerRead; // the peer's reading of the same bytes
    };

    std::string name;
    std::function<Input()> make; // makes the input (not timed)
};

/** Every registered field, in registration order within each file. */
std::vector<InputCost>& inputCosts();

/** Registers a field at start-up: static const RegisterInputCost r ({ "name", [] { ... } }); */
struct RegisterInputCost
{
    explicit RegisterInputCost (InputCost cost) { inputCosts().push_back (std::move (cost)); }
};
