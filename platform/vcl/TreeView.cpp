#include "platform/vcl/TreeView.h"

void qk_detail::RegisterTreeViewClasses() {}
