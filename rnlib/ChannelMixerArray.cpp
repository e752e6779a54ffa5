#include "ChannelMixerArray.h"

namespace RnLib
{

// The three element types are compiled once here.
template class ChannelMixerArray<float>;
template class ChannelMixerArray<int>;
template class ChannelMixerArray<bool>;

} // namespace RnLib
