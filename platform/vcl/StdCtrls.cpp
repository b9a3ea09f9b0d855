#include "platform/vcl/StdCtrls.h"
