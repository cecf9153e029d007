#include "photoloader.h"
