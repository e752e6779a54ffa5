// Fields of a bank file, grown eight times.
#include "GrowthCheck.h"

#include <gtest/gtest.h>
