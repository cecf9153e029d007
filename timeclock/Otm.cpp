#include "Otm.h"
