#include "formstorage.h"
