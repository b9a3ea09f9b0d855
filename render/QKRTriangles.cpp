#include "render/QKRTriangles.h"
