#include "LoginA.h"
