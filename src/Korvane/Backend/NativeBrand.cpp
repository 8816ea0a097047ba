#include "Korvane/Backend/NativeBrand.h"
