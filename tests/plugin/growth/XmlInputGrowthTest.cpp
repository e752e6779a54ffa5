// Fields of the state chunk and of XML text, grown eight times.
#include "GrowthCheck.h"

#include <gtest/gtest.h>
