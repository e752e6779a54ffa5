// Fields of the state chunk and of XML text: attributes, paths.
#include "InputCost.h"
