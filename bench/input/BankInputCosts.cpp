// Fields of a bank file: names, impulse counts, attachment records.
#include "InputCost.h"
