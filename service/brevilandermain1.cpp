#include "service/brevilandermain1.h"
