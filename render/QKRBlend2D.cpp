#include "render/QKRBlend2D.h"
